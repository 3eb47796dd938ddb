# The sanitizer lane in the same build folder as the tests.
#
# The library is compiled a second time with AddressSanitizer and UndefinedBehaviorSanitizer
# (kz_lane_library makes <target>_lane of a library target); the test suites and fuzz drivers are
# not compiled again: their lane executables link the objects of the normal build to the sanitized
# library. The library's objects come first on each lane link line, so that the instrumented copy
# of an inline function or template the tests also use is the one the program keeps.
#
# The lane's CTest entries live in <build>/lane (ctest --test-dir <build>/lane), apart from the
# normal entries, under the same names <suite>.<Class>; the target kz_lane builds what they run.
# With KZ_SANITIZE the whole tree is sanitized already: the lane entries then run the normal
# executables and no library is compiled twice.

# GCC's "undefined" leaves out float-cast-overflow (a float converted to an integer type that
# cannot hold it): it is named on its own.
set(KZ_SANITIZER_COMPILE_OPTIONS -fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer)
set(KZ_SANITIZER_LINK_OPTIONS -fsanitize=address,undefined,float-cast-overflow)

# The lane twin of each library item: kzcore -> kzcore_lane, kztestmain -> the twin's test main.
function(kz_lane_map_items out)
  set(mapped)
  foreach(item IN LISTS ARGN)
    if(TARGET "${item}_lane")
      list(APPEND mapped "${item}_lane")
    elseif(item STREQUAL "kztestmain")
      list(APPEND mapped kzcore_lane Qt5::Test)
    else()
      string(REGEX REPLACE "\\$<LINK_ONLY:([A-Za-z0-9_]+)>" "$<LINK_ONLY:\\1_lane>" candidate "${item}")
      if(NOT candidate STREQUAL item AND TARGET "${CMAKE_MATCH_1}_lane")
        list(APPEND mapped "${candidate}")
      else()
        list(APPEND mapped "${item}")
      endif()
    endif()
  endforeach()
  set(${out} "${mapped}" PARENT_SCOPE)
endfunction()

# kz_lane_library(<target>): <target>_lane, the same sources and settings compiled with the
# sanitizers. Call it in the folder that made the target, after its last target_sources, so that the
# folder's source-file properties (options, unity exclusions) apply to the twin as well.
function(kz_lane_library target)
  if(NOT KZ_BUILD_TESTS OR KZ_SANITIZE)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  get_target_property(sources ${target} SOURCES)
  get_target_property(folder ${target} SOURCE_DIR)
  set(twin_sources)
  foreach(source IN LISTS sources)
    if(source MATCHES "^\\$<TARGET_OBJECTS:([A-Za-z0-9_]+)>$")
      if(TARGET "${CMAKE_MATCH_1}_lane")
        set(source "$<TARGET_OBJECTS:${CMAKE_MATCH_1}_lane>")
      endif()
    elseif(NOT IS_ABSOLUTE "${source}" AND NOT source MATCHES "^\\$<")
      set(source "${folder}/${source}")
    endif()
    list(APPEND twin_sources "${source}")
  endforeach()
  if(type STREQUAL "OBJECT_LIBRARY")
    add_library(${target}_lane OBJECT EXCLUDE_FROM_ALL ${twin_sources})
  else()
    add_library(${target}_lane STATIC EXCLUDE_FROM_ALL ${twin_sources})
  endif()
  foreach(property INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FEATURES
                   PRECOMPILE_HEADERS UNITY_BUILD UNITY_BUILD_BATCH_SIZE AUTOMOC AUTOUIC AUTORCC
                   POSITION_INDEPENDENT_CODE INTERFACE_INCLUDE_DIRECTORIES
                   INTERFACE_COMPILE_DEFINITIONS INTERFACE_COMPILE_OPTIONS)
    get_target_property(value ${target} ${property})
    if(NOT value STREQUAL "value-NOTFOUND")
      set_property(TARGET ${target}_lane PROPERTY ${property} "${value}")
    endif()
  endforeach()
  get_target_property(libraries ${target} LINK_LIBRARIES)
  if(libraries)
    kz_lane_map_items(libraries ${libraries})
    set_property(TARGET ${target}_lane PROPERTY LINK_LIBRARIES "${libraries}")
  endif()
  get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
  if(interface)
    kz_lane_map_items(interface ${interface})
    set_property(TARGET ${target}_lane PROPERTY INTERFACE_LINK_LIBRARIES "${interface}")
  endif()
  target_compile_options(${target}_lane PRIVATE ${KZ_SANITIZER_COMPILE_OPTIONS})
  target_link_options(${target}_lane INTERFACE ${KZ_SANITIZER_LINK_OPTIONS})
endfunction()

# kz_lane_add_tests(<executable target> <entry>=<argument>... LABELS <labels> [ENVIRONMENT <env>])
# records CTest entries of the lane; kz_lane_finish writes them once every target exists.
function(kz_lane_add_tests target)
  cmake_parse_arguments(ARG "" "" "ENTRIES;LABELS;ENVIRONMENT" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY KZ_LANE_EXECUTABLES ${target})
  foreach(entry IN LISTS ARG_ENTRIES)
    string(REPLACE "=" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 argument)
    set(labels "${ARG_LABELS}")
    set(line "add_test([=[${name}]=] \"$<TARGET_FILE:${target}_LANE_TARGET>\" \"${argument}\")\n")
    string(APPEND line "set_tests_properties([=[${name}]=] PROPERTIES LABELS \"${labels}\" TIMEOUT \"900\"")
    if(ARG_ENVIRONMENT)
      string(APPEND line " ENVIRONMENT \"${ARG_ENVIRONMENT}\"")
    endif()
    # Without a display: on one, the offscreen platform opens a GLX context whose blocks the
    # system's graphics libraries keep to the end, and the leak check reports them.
    string(APPEND line " ENVIRONMENT_MODIFICATION \"DISPLAY=unset:;WAYLAND_DISPLAY=unset:;XAUTHORITY=unset:\"")
    string(APPEND line ")\n")
    set_property(GLOBAL APPEND_STRING PROPERTY KZ_LANE_CTEST "${line}")
  endforeach()
endfunction()

# Makes the lane executable of each recorded target (its objects, the sanitized libraries in place
# of the normal ones) and writes <build>/lane/CTestTestfile.cmake. Deferred to the end of the
# top-level folder, after every suite has added its libraries.
function(kz_lane_finish)
  add_custom_target(kz_lane)
  get_property(executables GLOBAL PROPERTY KZ_LANE_EXECUTABLES)
  list(REMOVE_DUPLICATES executables)
  get_property(content GLOBAL PROPERTY KZ_LANE_CTEST)
  foreach(target IN LISTS executables)
    if(KZ_SANITIZE)
      set(lane ${target})
    else()
      set(lane ${target}_lane)
      get_target_property(libraries ${target} LINK_LIBRARIES)
      kz_lane_map_items(libraries ${libraries})
      add_executable(${lane} EXCLUDE_FROM_ALL $<TARGET_OBJECTS:kzcore_lane>)
      # The test main's objects when the target uses it, then the target's own.
      get_target_property(normal_libraries ${target} LINK_LIBRARIES)
      if("kztestmain" IN_LIST normal_libraries)
        target_sources(${lane} PRIVATE $<TARGET_OBJECTS:kztestmain>)
      endif()
      target_sources(${lane} PRIVATE $<TARGET_OBJECTS:${target}>)
      target_link_libraries(${lane} PRIVATE kzcore_lane ${libraries})
      # Beside the normal executable, which some tests find their neighbours from.
      get_target_property(folder ${target} BINARY_DIR)
      set_target_properties(${lane} PROPERTIES LINKER_LANGUAGE CXX AUTOMOC OFF AUTOUIC OFF AUTORCC OFF
        RUNTIME_OUTPUT_DIRECTORY ${folder})
      # Linked at a fixed address: a position-independent lane executable carries about three
      # million relative relocations (the sanitizers' metadata of every global), and applying them
      # took a third of a second at the start of each of the lane's few hundred processes.
      target_link_options(${lane} PRIVATE -no-pie)
      get_target_property(dependencies ${target} MANUALLY_ADDED_DEPENDENCIES)
      if(dependencies)
        add_dependencies(${lane} ${dependencies})
      endif()
    endif()
    add_dependencies(kz_lane ${lane})
    string(REPLACE "${target}_LANE_TARGET" "${lane}" content "${content}")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/lane/CTestTestfile.cmake CONTENT
    "# The sanitizer lane: ctest --test-dir ${CMAKE_BINARY_DIR}/lane (see cmake/KzLane.cmake).\n${content}")
endfunction()
