# stillcast_library(NAME [PUBLIC_LIBS ...]): one library per folder, its sources globbed so that
# a new class is a new pair of files and nothing else.
function(stillcast_library name)
    cmake_parse_arguments(ARG "" "" "PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
endfunction()

# stillcast_test(NAME LABEL label SOURCES ... LIBS ... [GUI] [SOUND] [DEFAULT_INPUT]): one test
# executable, run by ctest under its label (unit, widgets, x11, sound, e2e). Sound tests share one
# null sink, so they never run at the same time; SOUND puts a test of another label that plays
# into that sink among them, since what it plays would be heard in their measurements.
# DEFAULT_INPUT: the test makes a monitor the shared server's default input, or builds the main
# panel, which at set-up moves a monitor default back to a microphone; one at a time, or a panel
# built meanwhile moves the default under the other test's checks.
function(stillcast_test name)
    cmake_parse_arguments(ARG "GUI;SOUND;DEFAULT_INPUT" "LABEL" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    if(ARG_GUI)
        target_link_libraries(${name} PRIVATE stillcast_test_main_gui)
    else()
        target_link_libraries(${name} PRIVATE stillcast_test_main)
    endif()
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS ${ARG_LABEL})
    set(locks)
    if(ARG_SOUND OR ARG_LABEL STREQUAL "sound" OR ARG_LABEL STREQUAL "e2e")
        list(APPEND locks sound_server)
    endif()
    if(ARG_DEFAULT_INPUT)
        list(APPEND locks sound_default_input)
    endif()
    if(locks)
        set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${locks}")
    endif()
    if(ARG_LABEL STREQUAL "widgets")
        set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    endif()
endfunction()
