include(GoogleTest)

# zorvi_library(NAME [HEADER_ONLY] [SOURCES...] [LIBS ...])
# A static library of one folder (HEADER_ONLY: headers alone, an interface library); the
# project root is its include root.
function(zorvi_library name)
    cmake_parse_arguments(ARG "HEADER_ONLY" "" "SOURCES;LIBS" ${ARGN})
    if(ARG_HEADER_ONLY)
        add_library(${name} INTERFACE ${ARG_SOURCES})
        target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
        target_link_libraries(${name} INTERFACE ${ARG_LIBS})
    else()
        add_library(${name} STATIC ${ARG_SOURCES})
        target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
        target_compile_options(${name} PRIVATE -Wall -Wextra)
        target_link_libraries(${name} PUBLIC ${ARG_LIBS})
    endif()
    set_property(GLOBAL APPEND PROPERTY ZORVI_LIBRARIES ${name})
endfunction()

# zorvi_write_library_list(FILE)
# Writes every zorvi_library with its files and what it links (after every
# target_link_libraries call), for scripts/check_layers.py.
function(zorvi_write_library_list file)
    get_property(libraries GLOBAL PROPERTY ZORVI_LIBRARIES)
    set(text "")
    foreach(lib ${libraries})
        get_target_property(dir ${lib} SOURCE_DIR)
        get_target_property(sources ${lib} SOURCES)
        get_target_property(type ${lib} TYPE)
        if(type STREQUAL "INTERFACE_LIBRARY")
            get_target_property(links ${lib} INTERFACE_LINK_LIBRARIES)
        else()
            get_target_property(links ${lib} LINK_LIBRARIES)
        endif()
        string(APPEND text "library ${lib}\n")
        foreach(src ${sources})
            if(NOT IS_ABSOLUTE "${src}")
                set(src "${dir}/${src}")
            endif()
            string(APPEND text "source ${src}\n")
        endforeach()
        foreach(link ${links})
            string(APPEND text "link ${link}\n")
        endforeach()
    endforeach()
    file(WRITE "${file}" "${text}")
endfunction()

# zorvi_test(NAME LABEL label SOURCES ... LIBS ... [GUI | WM])
# One GoogleTest executable; each test case becomes a ctest entry with the label.
# GUI tests get a QApplication (tests/support/GuiTestMain.cpp), the others a
# QCoreApplication; WM tests a QApplication on an X display of their own that a window
# manager manages (tests/support/WindowManagerTestMain.cpp).  Tests labelled gui or
# peer share the display or a port range, so they run one at a time.
function(zorvi_test name)
    cmake_parse_arguments(ARG "GUI;WM" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    if(ARG_WM)
        target_link_libraries(${name} PRIVATE zorvi_test_main_wm)
    elseif(ARG_GUI)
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
    # WM tests have a display of their own.
    if(ARG_LABEL STREQUAL "gui" AND NOT ARG_WM)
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
