# Build helpers shared by every library, program, test, benchmark and fuzz target.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # The base dir lets a fresh clone elsewhere hit the same cache entries.
  set(_ccache_env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime)
  set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env ${_ccache_env} ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env ${_ccache_env} ${CCACHE_PROGRAM})
endif()

add_compile_options(-Wall -Wextra)

# lld links the suite's hundred-odd libraries and programs several times
# faster than the default linker.
find_program(CORVANE_LLD ld.lld)
if(CORVANE_LLD)
  add_link_options(-fuse-ld=lld)
endif()
add_compile_definitions(QT_DEPRECATED_WARNINGS QT_NO_FOREACH)

if(CORVANE_SANITIZE)
  # Line tables are enough for sanitizer reports and keep the build fast.
  string(REPLACE "-g" "-g1" CMAKE_CXX_FLAGS_DEBUG "${CMAKE_CXX_FLAGS_DEBUG}")
  string(REPLACE "-g" "-g1" CMAKE_C_FLAGS_DEBUG "${CMAKE_C_FLAGS_DEBUG}")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined -O1)
  add_link_options(-fsanitize=address,undefined)
endif()
# ThreadSanitizer tree (scripts/build tsan): excludes the sanitizers above.
option(CORVANE_TSAN "Build with ThreadSanitizer" OFF)
if(CORVANE_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -O1)
  add_link_options(-fsanitize=thread)
endif()
if(CORVANE_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # Coverage is not counted in the library templates the list names. ccache
  # does not read the list, so its digest goes into every command line, and
  # an edit of it configures and builds the tree again.
  set(_covignore ${CMAKE_SOURCE_DIR}/fuzz/coverage_ignore.txt)
  file(SHA1 ${_covignore} _covdigest)
  string(SUBSTRING ${_covdigest} 0 12 _covdigest)
  add_compile_options(-fsanitize-coverage-ignorelist=${_covignore})
  add_compile_definitions(CORVANE_COVERAGE_IGNORE_${_covdigest})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_covignore})
endif()

set(CORVANE_ISOLATE ${CMAKE_SOURCE_DIR}/scripts/isolate)
# ctest slots per core: scripts/test runs ctest -j <cores x this>, and a
# test's PROCESSORS counts slots (corvane_test_slots).
set(CORVANE_TEST_SLOTS_PER_CORE 4)
# The measured share of a core of each test (scripts/test-cpu), in the
# sanitizer tree; under ThreadSanitizer the tests compute several times as
# much, and hold their label's default.
set(_cpu_table ${CMAKE_SOURCE_DIR}/tests/ctest-cpu.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_cpu_table})
file(STRINGS ${_cpu_table} _cpu_lines REGEX "^[A-Za-z0-9_.]+ +[0-9]+$")
foreach(_line ${_cpu_lines})
  string(REGEX MATCH "^([^ ]+) +([0-9]+)$" _m "${_line}")
  set(CORVANE_TEST_CPU_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
endforeach()

# corvane_test_slots(<out> <test> <default percent> [<least percent>]): the
# slots the test holds, its measured share of a core in quarters rounded up
# (at least one), or the default share for a test not measured yet. Most
# session and widget tests keep a core busy for a third to two thirds of
# their run, waiting the rest on timers, child processes and the loopback,
# so that several run on one core where each held a whole one.
function(corvane_test_slots out test default)
  set(_pct ${default})
  if(DEFINED CORVANE_TEST_CPU_${test} AND NOT CORVANE_TSAN)
    set(_pct ${CORVANE_TEST_CPU_${test}})
  endif()
  if(ARGC GREATER 3 AND _pct LESS ${ARGV3})
    set(_pct ${ARGV3})
  endif()
  math(EXPR _slots "(${_pct} * ${CORVANE_TEST_SLOTS_PER_CORE} + 99) / 100")
  if(_slots LESS 1)
    set(_slots 1)
  endif()
  set(${out} ${_slots} PARENT_SCOPE)
endfunction()

execute_process(COMMAND ${CORVANE_ISOLATE} --probe RESULT_VARIABLE _probe
                OUTPUT_QUIET ERROR_QUIET)
if(_probe EQUAL 0)
  set(CORVANE_HAVE_NAMESPACES ON)
else()
  set(CORVANE_HAVE_NAMESPACES OFF)
  message(STATUS "Network namespaces unavailable: integration tests share a resource lock")
endif()

# Headers precompiled into every target of the suite; test programs add
# GoogleTest's.
set(CORVANE_PCH_CORE <QtCore/QObject> <QtCore/QString> <QtCore/QStringList>
    <QtCore/QByteArray> <QtCore/QList> <QtCore/QHash> <QtCore/QMap> <QtCore/QVector>
    <QtCore/QThread> <QtCore/QMutex> <QtCore/QDebug> <QtCore/QDateTime>
    <vector> <string> <memory> <cstdint> <cstring>)
set(CORVANE_PCH_GUI <QtWidgets/QWidget> <QtWidgets/QDialog> <QtWidgets/QLabel>
    <QtWidgets/QPushButton> <QtWidgets/QLayout> <QtGui/QPainter>)
set(CORVANE_PCH_TEST <gtest/gtest.h>)
# A target whose libraries match this is widget code: it takes the GUI set,
# and -O0 in a sanitizer tree (corvane_widget_compile_options), which must
# agree, since a header serves only units with its optimisation.
set(CORVANE_WIDGET_LIBS "Qt5::Widgets|CorvaneGUI|CorvaneProcess")

# corvane_pch(<target> [TEST]): the core set, or the core and GUI sets for a
# target that links the widgets. Every target of one kind (library, program,
# test) takes the one header of its set that a small holder target compiles,
# instead of compiling its own: a header costs as much as a large source
# file, and the suite has some seventy targets. The holder has the kind's
# options (a library's widget code and test code are compiled at -O0 in a
# sanitizer tree, and a header serves only units with its optimisation) and
# none of Qt's per-module definitions: both compilers take a header made
# with fewer definitions than the unit has, while Clang refuses one whose
# definition differs from the unit's. GCC says so (-Winvalid-pch) when a
# header cannot serve. With the headers, the sanitizer tree's test units
# compile in 0.6 of their time, its libraries' in 0.65.
function(corvane_pch target)
  cmake_parse_arguments(P "TEST" "" "" ${ARGN})
  get_target_property(_libs ${target} LINK_LIBRARIES)
  if(NOT _libs)
    return()  # links nothing, so it cannot include Qt
  endif()
  set(_h ${CORVANE_PCH_CORE})
  set(_set core)
  if(_libs MATCHES "${CORVANE_WIDGET_LIBS}")
    list(APPEND _h ${CORVANE_PCH_GUI})
    set(_set gui)
  endif()
  get_target_property(_type ${target} TYPE)
  if(P_TEST)
    list(APPEND _h ${CORVANE_PCH_TEST})
    set(_kind test)
  elseif(_type STREQUAL "EXECUTABLE")
    set(_kind exe)
  else()
    set(_kind lib)
  endif()
  set(_holder corvane_pch_${_kind}_${_set})
  if(NOT TARGET ${_holder})
    # Qt's headers without Qt's per-module definitions: a definition the
    # header was made with must be there wherever it is used. QT_NO_DEBUG is
    # on every Qt target outside Debug and changes what the headers declare.
    add_library(${_holder} OBJECT ${CORVANE_PCH_HOLDER_SOURCE})
    target_compile_definitions(${_holder} PRIVATE $<$<NOT:$<CONFIG:Debug>>:QT_NO_DEBUG>)
    set(_qt Qt5::Core)
    if(_set STREQUAL "gui")
      set(_qt Qt5::Widgets Qt5::Gui Qt5::Core)
    endif()
    foreach(_q ${_qt})
      target_include_directories(${_holder} SYSTEM PRIVATE $<TARGET_PROPERTY:${_q},INTERFACE_INCLUDE_DIRECTORIES>)
      target_compile_options(${_holder} PRIVATE $<TARGET_PROPERTY:${_q},INTERFACE_COMPILE_OPTIONS>)
    endforeach()
    if(_kind STREQUAL "test")
      corvane_test_compile_options(${_holder})
      target_link_libraries(${_holder} PRIVATE GTest::gtest)
    elseif(_kind STREQUAL "lib")
      corvane_widget_compile_options(${_holder} "${_qt}")
    endif()
    target_precompile_headers(${_holder} PRIVATE ${_h})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${_holder})
endfunction()
set(CORVANE_PCH_HOLDER_SOURCE ${CMAKE_CURRENT_LIST_DIR}/PchHolder.cpp)

# A sanitizer tree keeps Mesa's driver loaded to the end of every program and
# widget test program, so that the leak checker sees its data and can name
# it (see the source). Linked by corvane_app and corvane_gtest.
if(CORVANE_SANITIZE OR CORVANE_TSAN)
  add_library(corvane_sanitizer_gl OBJECT ${CMAKE_CURRENT_LIST_DIR}/SanitizerGLDriver.cpp)
  set_target_properties(corvane_sanitizer_gl PROPERTIES AUTOMOC OFF)
  target_link_libraries(corvane_sanitizer_gl INTERFACE ${CMAKE_DL_LIBS})
endif()

# Test code in a sanitizer tree is compiled without optimisation: it takes a
# third of the build's time at -O1 and half that at -O0, while the libraries
# it tests keep their optimised, instrumented code. It keeps AddressSanitizer
# (a test's own use of a freed widget or buffer) but not the undefined
# behaviour checks, a ninth of the test programs' compile time at -O0; the
# code under test keeps both.
function(corvane_test_compile_options target)
  if(CORVANE_SANITIZE)
    target_compile_options(${target} PRIVATE -O0 -fno-sanitize=undefined)
  endif()
endfunction()

# So is widget code (the libraries that link the widgets): its programs and
# tests spend their time in Qt's and Mesa's code, which is not instrumented,
# and the whole suite's tests took as long with it at -O0, while its
# instrumented units compile in a third of their -O1 time (740 s of CPU
# against 270). The data paths (server, cache, recording, simulator) keep
# -O1: the sessions that stream in real time took 1.7 times their CPU
# without it, and fell behind the simulated clock.
function(corvane_widget_compile_options target libs)
  if(CORVANE_SANITIZE AND libs MATCHES "${CORVANE_WIDGET_LIBS}")
    target_compile_options(${target} PRIVATE -O0)
  endif()
endfunction()

# Unity (jumbo) builds: the sources of each library, program and test
# program are compiled several at a time, as one unit that includes them.
# Each source alone spends most of its time on the same Qt, standard-library
# and GoogleTest templates, instantiated and instrumented again in every
# unit; a unit of several does that once.
# A source's unit is chosen by a hash of its path, among a power of two of
# units per target holding CORVANE_UNITY_BATCH sources or fewer on average:
# a new source joins one unit and moves no other, and when a target grows
# past a power of two its units only split. (Units filled in order would
# shift every later source at each addition, putting together sources that
# were never compiled together.) Sources whose file-local names clash with
# another's in the same unit are kept out with SKIP_UNITY_BUILD_INCLUSION,
# each with the reason, beside the target; a macro a source defines is
# undefined at its end. Eight a unit: past that the compile time hardly
# falls (docs/build-and-test.md), while a change to one source recompiles
# more and more others. CORVANE_UNITY_BATCH 0 or 1: one unit per source.
set(CORVANE_UNITY_BATCH 8 CACHE STRING "Average sources per unity build unit (0 or 1: off)")
function(corvane_unity target)
  if(NOT CORVANE_UNITY_BATCH GREATER 1)
    return()
  endif()
  get_target_property(_srcs ${target} SOURCES)
  list(FILTER _srcs INCLUDE REGEX "\\.(cpp|cc|cxx)$")
  # Sources are first set apart by the namespaces they open with `using
  # namespace`: the test helpers of different folders have names in common
  # (each its Fixture), which two such directives in one unit make ambiguous.
  set(_families)
  foreach(_s ${_srcs})
    get_filename_component(_abs ${_s} ABSOLUTE)
    file(STRINGS ${_abs} _using REGEX "^[ \t]*using[ \t]+namespace[ \t]+[A-Za-z_:]+[ \t]*;")
    string(REGEX REPLACE "[ \t;]+" " " _using "${_using}")
    string(MD5 _family "${_using}")
    string(SUBSTRING ${_family} 0 6 _family)
    list(APPEND _families ${_family})
    set(_family_of_${_family} ${_family_of_${_family}} ${_s})
  endforeach()
  list(REMOVE_DUPLICATES _families)
  foreach(_family ${_families})
    set(_members ${_family_of_${_family}})
    list(LENGTH _members _n)
    set(_units 1)
    while(TRUE)
      math(EXPR _cap "${_units} * ${CORVANE_UNITY_BATCH}")
      if(_n LESS_EQUAL _cap)
        break()
      endif()
      math(EXPR _units "${_units} * 2")
    endwhile()
    foreach(_s ${_members})
      get_filename_component(_abs ${_s} ABSOLUTE)
      file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR} ${_abs})
      string(MD5 _h ${_rel})
      string(SUBSTRING ${_h} 0 7 _h)
      math(EXPR _unit "0x${_h} % ${_units}")
      set_property(SOURCE ${_s} PROPERTY UNITY_GROUP ${_family}_${_unit})
    endforeach()
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # GCC warns of a class using a file-local type when the class is defined
  # in an included file, as every source of a unit is: a test fixture in an
  # anonymous namespace would warn at each of its tests.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# Adds every immediate sub-folder of the current source dir that has a
# CMakeLists.txt, so that each area keeps its own list without touching others.
function(corvane_add_subdirs)
  file(GLOB _children LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(_c ${_children})
    if(IS_DIRECTORY ${_c} AND EXISTS ${_c}/CMakeLists.txt)
      add_subdirectory(${_c})
    endif()
  endforeach()
endfunction()

# corvane_library(<name> DIRS <sub-folders> LIBS <link libraries>)
# A shared library whose sources are the .cpp/.h/.ui/.qrc files of the given
# sub-folders of the current folder; each folder is a public include dir.
function(corvane_library name)
  cmake_parse_arguments(L "" "" "DIRS;LIBS" ${ARGN})
  set(_srcs)
  set(_inc)
  foreach(_d ${L_DIRS})
    file(GLOB _s CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/${_d}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${_d}/*.h
         ${CMAKE_CURRENT_SOURCE_DIR}/${_d}/*.ui ${CMAKE_CURRENT_SOURCE_DIR}/${_d}/*.qrc)
    list(APPEND _srcs ${_s})
    list(APPEND _inc ${CMAKE_CURRENT_SOURCE_DIR}/${_d})
  endforeach()
  add_library(${name} SHARED ${_srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${_inc})
  target_link_libraries(${name} PUBLIC ${L_LIBS})
  set_target_properties(${name} PROPERTIES AUTOUIC_SEARCH_PATHS "${_inc}")
  corvane_pch(${name})
  corvane_unity(${name})
  corvane_widget_compile_options(${name} "${L_LIBS}")
endfunction()

# corvane_app(<Name> SOURCES ... LIBS ... [DESCRIPTION <file>] [RESOURCES <files>...] [TEST])
# A program of the suite, laid out the way the core finds applications:
#   <build>/apps/<Name>.app/Contents/MacOS/<Name>
#   <build>/apps/<Name>.app/Contents/Resources/<name in lower case>.xml
# The description file (default: <name in lower case>.xml beside the
# CMakeLists.txt, when there is one) is checked against the application
# description schema when xmllint is at hand; RESOURCES (its icon and
# screenshot) are copied beside it. A program without a description (the
# main program) is laid out the same way and listed by nobody.
# TEST lays a test program out the same way in <build>/testapps instead, so
# that the applications folder holds only what a user can run; the tests
# that launch one point the core at that folder.
# bin/<Name> links to the executable for whoever runs programs from bin/.
set(CORVANE_APPS_DIR ${CMAKE_BINARY_DIR}/apps)
set(CORVANE_TEST_APPS_DIR ${CMAKE_BINARY_DIR}/testapps)
find_program(CORVANE_XMLLINT xmllint)
function(corvane_app name)
  cmake_parse_arguments(A "TEST" "DESCRIPTION" "SOURCES;LIBS;RESOURCES" ${ARGN})
  string(TOLOWER ${name} _lower)
  if(A_TEST)
    set(_bundle ${CORVANE_TEST_APPS_DIR}/${name}.app/Contents)
    # A tree built before test programs had a folder of their own still
    # holds the program among the user's applications.
    file(REMOVE_RECURSE ${CORVANE_APPS_DIR}/${name}.app)
  else()
    set(_bundle ${CORVANE_APPS_DIR}/${name}.app/Contents)
  endif()
  if(NOT A_DESCRIPTION AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_lower}.xml)
    set(A_DESCRIPTION ${CMAKE_CURRENT_SOURCE_DIR}/${_lower}.xml)
  endif()
  set(_laid)
  if(A_DESCRIPTION)
    set(_out ${_bundle}/Resources/${_lower}.xml)
    set(_check)
    if(CORVANE_XMLLINT)
      set(_check COMMAND ${CORVANE_XMLLINT} --noout --schema
          ${CMAKE_SOURCE_DIR}/corvaneprocess/process/app_description.xsd ${A_DESCRIPTION})
    endif()
    add_custom_command(OUTPUT ${_out} ${_check}
      COMMAND ${CMAKE_COMMAND} -E copy ${A_DESCRIPTION} ${_out}
      DEPENDS ${A_DESCRIPTION} ${CMAKE_SOURCE_DIR}/corvaneprocess/process/app_description.xsd
      COMMENT "Laying out the description of ${name}" VERBATIM)
    list(APPEND _laid ${_out})
  endif()
  foreach(_r ${A_RESOURCES})
    get_filename_component(_rname ${_r} NAME)
    get_filename_component(_rpath ${_r} ABSOLUTE)
    add_custom_command(OUTPUT ${_bundle}/Resources/${_rname}
      COMMAND ${CMAKE_COMMAND} -E copy ${_rpath} ${_bundle}/Resources/${_rname}
      DEPENDS ${_rpath} VERBATIM)
    list(APPEND _laid ${_bundle}/Resources/${_rname})
  endforeach()
  add_executable(${name} ${A_SOURCES} ${_laid})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  if(TARGET corvane_sanitizer_gl)
    target_link_libraries(${name} PRIVATE corvane_sanitizer_gl)
  endif()
  foreach(_plugin CorvaneAudio CorvaneVideo)
    if(TARGET ${_plugin})
      add_dependencies(${name} ${_plugin})
    endif()
  endforeach()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${_bundle}/MacOS)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/bin
    COMMAND ${CMAKE_COMMAND} -E create_symlink ${_bundle}/MacOS/${name} ${CMAKE_BINARY_DIR}/bin/${name}
    VERBATIM)
  corvane_pch(${name})
  corvane_unity(${name})
endfunction()

# corvane_gtest(<name> LABEL unit|integration|gui [tsan] [SERIAL] [REALTIME] [XINPUT] SOURCES ... LIBS ...)
# A GoogleTest executable; every test runs through scripts/isolate (own network
# and IPC namespace, temporary HOME). gui tests get a QApplication on the Xvfb
# display; the others a QCoreApplication/QApplication on the offscreen platform.
# The label tsan adds the program to those `scripts/test --tsan` builds
# (target tsan_tests) and runs: the tests of classes with a thread of their
# own or shared across threads. REALTIME: a session test whose work must keep
# up with a clock (cameras' frames encoded at their rate) holds a whole core.
function(corvane_gtest name)
  cmake_parse_arguments(T "SERIAL;REALTIME;XINPUT" "TIMEOUT" "LABEL;SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  set(_labels ${T_LABEL})
  list(GET T_LABEL 0 T_LABEL)
  if("tsan" IN_LIST _labels)
    if(NOT TARGET tsan_tests)
      add_custom_target(tsan_tests)
    endif()
    add_dependencies(tsan_tests ${name})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 900)
  endif()
  # Programs run several times slower under ThreadSanitizer, and sessions
  # stream at a slowed simulated clock there.
  if(CORVANE_TSAN)
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 3")
  endif()
  add_executable(${name} ${T_SOURCES})
  if(T_LABEL STREQUAL "gui" OR T_LIBS MATCHES "${CORVANE_WIDGET_LIBS}")
    set(_main corvane_guitestmain)
  else()
    set(_main corvane_testmain)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} ${_main} GTest::gtest GTest::gmock)
  # Tests that change packed catalog fields atomically, as another process
  # would: Clang calls libatomic for them.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_link_libraries(${name} PRIVATE atomic)
  endif()
  if(_main STREQUAL "corvane_guitestmain" AND TARGET corvane_sanitizer_gl)
    target_link_libraries(${name} PRIVATE corvane_sanitizer_gl)
  endif()
  target_compile_definitions(${name} PRIVATE
    CORVANE_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
  corvane_test_compile_options(${name})
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${CORVANE_ISOLATE})
  corvane_pch(${name} TEST)
  corvane_unity(${name})

  # scripts/isolate sets the sanitizer options and the Qt platform from the label.
  string(REPLACE ";" "\\;" _labels "${_labels}")
  set(_props LABELS "${_labels}" TIMEOUT ${T_TIMEOUT})
  set(_env CORVANE_TEST_LABEL=${T_LABEL})
  # PROCESSORS: the slots of scripts/test's ctest a test holds, by its
  # measured share of a core. Not measured yet, unit and gui tests hold a
  # core (they compute; gui ones draw with Mesa's software renderer) and a
  # session test (integration) half of one: it runs a server, a core and
  # child processes but mostly waits on them, on timers and on streams at
  # reduced rates. A REALTIME test holds a core at least.
  # SERIAL: live sessions that stream the full model in real time run alone,
  # so that a small CI runner still keeps up with the simulated clock.
  if(T_SERIAL)
    list(APPEND _props RUN_SERIAL TRUE)
  else()
    set(_default 100)
    if(T_LABEL STREQUAL "integration")
      set(_default 50)
    endif()
    set(_least 0)
    if(T_REALTIME)
      set(_least 100)
    endif()
    corvane_test_slots(_slots ${name} ${_default} ${_least})
    list(APPEND _props PROCESSORS ${_slots})
  endif()
  set(_locks)
  if(NOT CORVANE_HAVE_NAMESPACES AND NOT T_LABEL STREQUAL "unit")
    list(APPEND _locks corvane_machine_ports)
  endif()
  # XINPUT: the test clicks and types into windows, or moves the pointer:
  # scripts/isolate gives it an X display of its own, since pointer and
  # keyboard are one per display (a menu one test opens grabs both, and a
  # window another test shows over the pointer takes the click).
  if(T_XINPUT)
    list(APPEND _env CORVANE_TEST_OWN_DISPLAY=1)
  endif()
  string(REPLACE ";" "\\;" _env "${_env}")
  list(APPEND _props ENVIRONMENT "${_env}")
  if(_locks)
    string(REPLACE ";" "\\;" _locks "${_locks}")
    list(APPEND _props RESOURCE_LOCK "${_locks}")
  endif()
  # One CTest test per program by default: a process start under the
  # sanitizers costs more than most single cases, and the cases of one program
  # run one after another, so they never contend for the fixed ports.
  if(CORVANE_TEST_PER_CASE)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES ${_props})
  else()
    add_test(NAME ${name} COMMAND ${CORVANE_ISOLATE} $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES ${_props})
  endif()
endfunction()

# corvane_benchmark(<name> SOURCES ... LIBS ...): a Google Benchmark program.
function(corvane_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/bench/support)
  set_property(GLOBAL APPEND PROPERTY CORVANE_BENCHMARKS ${name})
endfunction()
