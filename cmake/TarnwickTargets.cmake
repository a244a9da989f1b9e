# The project's target helpers: warnings, the layer libraries, and the installed component library
# that is built from the layers below the automation server.

# Where the public headers are written for a host to include as <tarnwick/...> (TarnwickInstall.cmake).
set(TARNWICK_PUBLIC_INCLUDE_DIR ${PROJECT_BINARY_DIR}/include)

# Warnings for every target of the project.
function(tarnwick_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow)
  if(TARNWICK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# A layer library: every .cpp of its folder, include root is the project root. A layer is a static
# library of position-independent objects; tests, tools and the automation server link the layers they
# need, and tarnwick_component_libraries() puts the objects of the component's layers into the
# installed libtarnwick.so and libtarnwick.a.
function(tarnwick_layer name alias)
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${_sources})
  add_library(${alias} ALIAS ${name})
  target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  tarnwick_warnings(${name})
endfunction()

# The real name of a target (an ALIAS resolved), or the item itself when it names no target.
function(_tarnwick_real_name item out)
  set(_name "${item}")
  if(TARGET "${item}")
    get_target_property(_aliased "${item}" ALIASED_TARGET)
    if(_aliased)
      set(_name "${_aliased}")
    endif()
  endif()
  set(${out} "${_name}" PARENT_SCOPE)
endfunction()

# Walks the link libraries of root (its own and those of the layers it reaches): the project's layers
# (static libraries) go to layers_out, the outside libraries (imported targets, plain library names) to
# external_out, in the order first met.
function(tarnwick_collect_layers root layers_out external_out)
  set(_todo "${root}")
  set(_seen "")
  set(_layers "")
  set(_external "")
  while(_todo)
    list(POP_FRONT _todo _item)
    # $<LINK_ONLY:x> is how a static library records a private dependency.
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" _item "${_item}")
    _tarnwick_real_name("${_item}" _item)
    if(_item IN_LIST _seen OR _item STREQUAL "")
      continue()
    endif()
    list(APPEND _seen "${_item}")
    if(TARGET "${_item}")
      get_target_property(_imported "${_item}" IMPORTED)
      if(_imported)
        list(APPEND _external "${_item}")
        continue()
      endif()
      get_target_property(_type "${_item}" TYPE)
      if(_type STREQUAL "STATIC_LIBRARY")
        list(APPEND _layers "${_item}")
        get_target_property(_links "${_item}" LINK_LIBRARIES)
      elseif(_type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(_links "${_item}" INTERFACE_LINK_LIBRARIES)
      else()
        message(FATAL_ERROR "tarnwick: the component cannot hold ${_item} (${_type})")
      endif()
      if(_links)
        list(APPEND _todo ${_links})
      endif()
    elseif(NOT _item MATCHES "^\\$<")
      list(APPEND _external "${_item}")
    endif()
  endwhile()
  set(${layers_out} "${_layers}" PARENT_SCOPE)
  set(${external_out} "${_external}" PARENT_SCOPE)
endfunction()

# The Debian development package that provides an outside library the static library links, and the
# CMake package that defines its imported target.
function(_tarnwick_dependency target package_out dev_out)
  set(_package "")
  set(_dev "")
  if(target STREQUAL "SQLite::SQLite3")
    set(_package SQLite3)
    set(_dev libsqlite3-dev)
  elseif(target MATCHES "^pugixml::")
    set(_package pugixml)
    set(_dev libpugixml-dev)
  elseif(target MATCHES "^fmt::")
    set(_package fmt)
    set(_dev libfmt-dev)
  elseif(target MATCHES "^spdlog::")
    set(_package spdlog)
    set(_dev libspdlog-dev)
  elseif(target STREQUAL "PostgreSQL::PostgreSQL")
    set(_package PostgreSQL)
    set(_dev libpq-dev)
  elseif(target STREQUAL "Threads::Threads")
    set(_package Threads)
  elseif(target MATCHES "::")
    message(FATAL_ERROR "tarnwick: no package known for ${target}: add it to cmake/TarnwickInstall.cmake")
  endif()
  set(${package_out} "${_package}" PARENT_SCOPE)
  set(${dev_out} "${_dev}" PARENT_SCOPE)
endfunction()

# libtarnwick: the objects of root's layers as one shared library (versioned, SONAME libtarnwick.so.N)
# and one static library, with the outside libraries the layers link. Sets TARNWICK_COMPONENT_LAYERS and
# TARNWICK_COMPONENT_DEPENDENCIES in the caller's scope.
function(tarnwick_component_libraries root)
  tarnwick_collect_layers(${root} _layers _external)
  # An imported target belongs to the folder that found it (platform/data finds PostgreSQL): find its
  # package here too, so that the libraries made here can link it.
  foreach(_dependency IN LISTS _external)
    if(_dependency MATCHES "::" AND NOT TARGET ${_dependency})
      _tarnwick_dependency(${_dependency} _package _dev)
      find_package(${_package} REQUIRED)
    endif()
  endforeach()
  set(_objects "")
  foreach(_layer IN LISTS _layers)
    list(APPEND _objects "$<TARGET_OBJECTS:${_layer}>")
  endforeach()

  # Only the public API leaves libtarnwick.so: the layers are built with hidden visibility, and a header
  # forced in front of each of their sources declares the public headers (TARNWICK_PUBLIC_HEADERS) with
  # default visibility, before any source includes them. Everything else (the internals, and the fmt
  # and spdlog code the layers instantiate) stays inside the library.
  set(_exports ${PROJECT_BINARY_DIR}/tarnwick_exports.h)
  # The internal classes that public ones hold by pointer (TARNWICK_HIDDEN_TYPES) are declared first and
  # hidden: a class takes its visibility from its first declaration, which would otherwise be the public
  # header's forward declaration, in the default region below.
  string(CONCAT _text "// Generated by cmake/TarnwickTargets.cmake: the public headers with default visibility.\n"
                "#pragma once\n#pragma GCC visibility push(hidden)\n")
  foreach(_type IN LISTS TARNWICK_HIDDEN_TYPES)
    if(NOT _type MATCHES "^([a-z_:]+)::([A-Za-z_][A-Za-z_0-9]*)$")
      message(FATAL_ERROR "TARNWICK_HIDDEN_TYPES: ${_type} is not namespace::Class below tarnwick::")
    endif()
    string(APPEND _text "namespace tarnwick::${CMAKE_MATCH_1} {\nclass ${CMAKE_MATCH_2};\n}\n")
  endforeach()
  string(APPEND _text "#pragma GCC visibility pop\n#pragma GCC visibility push(default)\n")
  foreach(_header IN LISTS TARNWICK_PUBLIC_HEADERS)
    string(APPEND _text "#include \"${_header}\"\n")
  endforeach()
  string(APPEND _text "#pragma GCC visibility pop\n")
  set(_old "")
  if(EXISTS ${_exports})
    file(READ ${_exports} _old)
  endif()
  if(NOT _old STREQUAL _text)
    file(WRITE ${_exports} "${_text}")
  endif()
  foreach(_layer IN LISTS _layers)
    set_target_properties(${_layer} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    target_compile_options(${_layer} PRIVATE "SHELL:-include ${_exports}")
  endforeach()

  # The default region also makes default the std and spdlog template code instantiated on public types;
  # a version script keeps to the tarnwick:: names (unquoted, so that they are globs; ? is the blank of
  # "typeinfo for" and of the thunks).
  set(_script ${PROJECT_BINARY_DIR}/libtarnwick.map)
  set(_map "{\n  global:\n    extern \"C++\" {\n      tarnwick::*;\n      *for?tarnwick::*;\n      *thunk?to?tarnwick::*;\n    };\n  local:\n    *;\n};\n")
  file(WRITE ${_script}.in "${_map}")
  configure_file(${_script}.in ${_script} COPYONLY)

  add_library(tarnwick SHARED ${_objects})
  add_library(Tarnwick::tarnwick ALIAS tarnwick)
  target_link_options(tarnwick PRIVATE -Wl,--version-script=${_script})
  set_property(TARGET tarnwick APPEND PROPERTY LINK_DEPENDS ${_script})
  set_target_properties(tarnwick PROPERTIES OUTPUT_NAME tarnwick VERSION ${PROJECT_VERSION}
                                            SOVERSION ${PROJECT_VERSION_MAJOR} EXPORT_NAME tarnwick)
  target_link_libraries(tarnwick PRIVATE ${_external})
  if(NOT TARNWICK_BUILD_FUZZ)
    # clang leaves the sanitizer runtime out of shared libraries, so their symbols stay undefined there.
    target_link_options(tarnwick PRIVATE -Wl,--no-undefined)
  endif()

  add_library(tarnwick_static STATIC ${_objects})
  add_library(Tarnwick::tarnwick_static ALIAS tarnwick_static)
  set_target_properties(tarnwick_static PROPERTIES OUTPUT_NAME tarnwick EXPORT_NAME tarnwick_static)
  target_link_libraries(tarnwick_static PUBLIC ${_external})

  foreach(_target tarnwick tarnwick_static)
    # A host includes <tarnwick/...>: the public headers as tarnwick_public_headers() wrote them.
    target_include_directories(${_target} INTERFACE $<BUILD_INTERFACE:${TARNWICK_PUBLIC_INCLUDE_DIR}>
                                                    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
    target_compile_features(${_target} INTERFACE cxx_std_20)
  endforeach()
  set(TARNWICK_COMPONENT_LAYERS "${_layers}" PARENT_SCOPE)
  set(TARNWICK_COMPONENT_DEPENDENCIES "${_external}" PARENT_SCOPE)
endfunction()
