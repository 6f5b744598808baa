include(GoogleTest)

# zorvi_library(NAME [SOURCES...] [LIBS ...])
# A static library of one folder; the project root is its include root.
function(zorvi_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_options(${name} PRIVATE -Wall -Wextra)
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# zorvi_test(NAME LABEL label SOURCES ... LIBS ... [GUI])
# One GoogleTest executable; each test case becomes a ctest entry with the label.
# GUI tests get a QApplication (tests/support/GuiTestMain.cpp), the others a
# QCoreApplication.  Tests labelled gui or peer share the display or a port
# range, so they run one at a time.
function(zorvi_test name)
    cmake_parse_arguments(ARG "GUI" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    if(ARG_GUI)
        target_link_libraries(${name} PRIVATE zorvi_test_main_gui)
    else()
        target_link_libraries(${name} PRIVATE zorvi_test_main_core)
    endif()
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} zorvi_test_support GTest::gtest GTest::gmock)
    target_compile_definitions(${name} PRIVATE
        ZORVI_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ZORVI_BINARY_DIR="${PROJECT_BINARY_DIR}")
    if(NOT ARG_LABEL)
        set(ARG_LABEL unit)
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    set(props LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT})
    if(ARG_LABEL STREQUAL "gui")
        list(APPEND props RESOURCE_LOCK zorvi_display)
    endif()
    if(ZORVI_SANITIZE AND NOT ARG_LABEL STREQUAL "unit")
        # Programs with real windows and GStreamer run many GLib threads, and
        # LeakSanitizer's tracer now and then crashes while it stops them at exit
        # ("Tracer caught signal 11"), failing a test that passed. Address and
        # undefined-behaviour checks stay on; leaks are looked for in the unit tests.
        list(APPEND props ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
        PROPERTIES ${props})
endfunction()
