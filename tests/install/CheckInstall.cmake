# Installs the build into a scratch prefix and checks that an installed program finds
# what it needs: the program and the two tools, the desktop entry (valid) with its icon,
# and the language file under share/zorvi-film-player.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(file
        bin/zorvi-film-player bin/zorvi-subtitles bin/zorvi-avifix
        share/applications/zorvi-film-player.desktop
        share/icons/hicolor/scalable/apps/zorvi-film-player.svg
        share/zorvi-film-player/zorvi-film-player.lng)
    if(NOT EXISTS ${PREFIX}/${file})
        message(FATAL_ERROR "not installed: ${file}")
    endif()
endforeach()
find_program(VALIDATE desktop-file-validate)
if(VALIDATE)
    execute_process(COMMAND ${VALIDATE} ${PREFIX}/share/applications/zorvi-film-player.desktop
                    RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "the desktop entry is not valid")
    endif()
endif()
execute_process(COMMAND ${PREFIX}/bin/zorvi-subtitles RESULT_VARIABLE result
                OUTPUT_QUIET ERROR_VARIABLE usage)
if(NOT usage MATCHES "usage")
    message(FATAL_ERROR "the installed tool does not run: ${usage}")
endif()
file(REMOVE_RECURSE ${PREFIX})
