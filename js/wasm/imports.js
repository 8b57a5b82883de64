// The module's import from the package's JavaScript (js/src/core.js gives
// it at instantiation), declared for Emscripten's link step: read_input in
// wasm/module.cpp.
mergeInto(LibraryManager.library, {
  read_input: function () {},
});
