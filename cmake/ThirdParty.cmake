# nlohmann-json, header-only, reads back the JSON the tests check (the
# programs write their JSON themselves). Native builds use the installed
# package; cross builds take the same headers from the build machine, copied
# into a folder of their own so that no other host header leaks in.
function(_vellorin_header_only target header)
  find_path(_dir ${header} PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
  if(NOT _dir)
    message(FATAL_ERROR "${header} not found: run scripts/setup.sh")
  endif()
  get_filename_component(_top ${header} DIRECTORY)
  set(_copy ${CMAKE_BINARY_DIR}/third_party/include)
  file(COPY ${_dir}/${_top} DESTINATION ${_copy})
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  target_include_directories(${target} SYSTEM INTERFACE ${_copy})
  unset(_dir CACHE)
endfunction()

if(VELLORIN_CLI AND VELLORIN_TESTS)
  _vellorin_header_only(vellorin::json nlohmann/json.hpp)
endif()
