# kovex_host_headers(out file folder package): a folder in the build tree that holds only FOLDER of
# the host's /usr/include (where FILE lives), through a link, so a cross-build takes a header-only
# library from the host without the host's C headers.
function(kovex_host_headers out file folder package)
  find_path(KOVEX_HEADERS_${folder} ${file} PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH)
  if(NOT KOVEX_HEADERS_${folder})
    message(FATAL_ERROR "${file} not found: install ${package} (scripts/install-deps.sh)")
  endif()
  set(view ${CMAKE_BINARY_DIR}/host-headers/${folder})
  if(NOT EXISTS ${view}/${folder})
    file(MAKE_DIRECTORY ${view})
    file(CREATE_LINK ${KOVEX_HEADERS_${folder}}/${folder} ${view}/${folder} SYMBOLIC)
  endif()
  set(${out} ${view} PARENT_SCOPE)
endfunction()

# Every JSON the companion programs read or write goes through nlohmann's JSON for Modern C++.
kovex_host_headers(kovex_json_view nlohmann/json.hpp nlohmann nlohmann-json3-dev)
add_library(kovex_json INTERFACE)
target_include_directories(kovex_json SYSTEM INTERFACE ${kovex_json_view})
