// Runs the library's portable loops on purpose, in the same build as the
// vector ones, so that tests and fuzzers check both forms.
#ifndef INICODEC_TESTS_SUPPORT_PORTABLE_LOOPS_H
#define INICODEC_TESTS_SUPPORT_PORTABLE_LOOPS_H

#include "frame/cpu.h"

namespace inicodec_test {

// The vector loops are off, process-wide, while one of these lives.
class PortableLoops {
public:
    PortableLoops() { inicodec::allow_vector_loops(false); }
    ~PortableLoops() { inicodec::allow_vector_loops(true); }
    PortableLoops(const PortableLoops&) = delete;
    PortableLoops& operator=(const PortableLoops&) = delete;
};

}  // namespace inicodec_test

#endif
