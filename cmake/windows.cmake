# The Windows build: what a Windows program needs beside it, the programs'
# icons as .ico resources, and the packages (a portable ZIP and an NSIS
# installer). Included from the top-level file when building for Windows.

# Qt's libraries and plugins from the Qt the build links, the compiler's
# runtime libraries, and Qt's own Russian texts from the host's Qt (the
# catalogues are the same files on every system).
set(JOURNALS_QT_DLLS Core Gui Widgets PrintSupport)
set(JOURNALS_QT_PLUGINS platforms/qwindows platforms/qoffscreen platforms/qminimal
    styles/qwindowsvistastyle imageformats/qico imageformats/qjpeg imageformats/qgif)
set(qt_bin "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}")
set(qt_plugins "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS}")

set(JOURNALS_COMPILER_DLLS)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}")
    find_file(path_${dll} ${dll} PATHS ${CMAKE_FIND_ROOT_PATH} PATH_SUFFIXES lib bin
              NO_DEFAULT_PATH)
    set(path "${path_${dll}}")
  endif()
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "The compiler's ${dll} was not found")
  endif()
  list(APPEND JOURNALS_COMPILER_DLLS "${path}")
endforeach()

find_file(JOURNALS_QTBASE_RU qtbase_ru.qm
          PATHS "${QT_HOST_PATH}/share/qt6/translations" /usr/share/qt6/translations
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)

# The build's own program folder gets the same files, so that the programs
# and the test suites run from it (under Wine here).
set(runtime_copies)
set(out "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
foreach(module ${JOURNALS_QT_DLLS} Test)
  list(APPEND runtime_copies COMMAND ${CMAKE_COMMAND} -E copy_if_different
       "${qt_bin}/Qt6${module}.dll" "${out}/")
endforeach()
foreach(plugin ${JOURNALS_QT_PLUGINS})
  get_filename_component(folder ${plugin} DIRECTORY)
  list(APPEND runtime_copies COMMAND ${CMAKE_COMMAND} -E make_directory "${out}/${folder}"
       COMMAND ${CMAKE_COMMAND} -E copy_if_different "${qt_plugins}/${plugin}.dll"
       "${out}/${folder}/")
endforeach()
list(APPEND runtime_copies COMMAND ${CMAKE_COMMAND} -E copy_if_different
     ${JOURNALS_COMPILER_DLLS} "${out}/")
if(JOURNALS_QTBASE_RU)
  list(APPEND runtime_copies COMMAND ${CMAKE_COMMAND} -E make_directory "${out}/translations"
       COMMAND ${CMAKE_COMMAND} -E copy_if_different "${JOURNALS_QTBASE_RU}"
       "${out}/translations/")
endif()
add_custom_target(windows_runtime ALL ${runtime_copies}
                  COMMENT "Laying out the Qt and compiler libraries beside the programs")

# A program's icon as an .ico made from the drawn PNGs at build time, and a
# resource that puts it into the executable (Explorer, the taskbar and the
# Start menu show it).
find_program(JOURNALS_ICOTOOL icotool REQUIRED)
function(journal_windows_icon target)
  set(ico "${CMAKE_BINARY_DIR}/icons/${target}.ico")
  set(pngs)
  foreach(size 16 32 48 64 128 256)
    list(APPEND pngs "${PROJECT_SOURCE_DIR}/data/icons/${target}-${size}.png")
  endforeach()
  add_custom_command(OUTPUT "${ico}"
                     COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/icons"
                     COMMAND ${JOURNALS_ICOTOOL} -c -o "${ico}" ${pngs}
                     DEPENDS ${pngs} VERBATIM)
  set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}_icon.rc")
  file(WRITE "${rc}" "1 ICON \"${ico}\"\n")
  set_source_files_properties("${rc}" PROPERTIES OBJECT_DEPENDS "${ico}")
  target_sources(${target} PRIVATE "${rc}" "${ico}")
  add_dependencies(${target} windows_runtime)
endfunction()

# The packages: a ZIP to unpack anywhere (the programs keep their journals in
# their own folder when they can write there) and an installer that installs
# for the current user without asking for an administrator, with Start-menu
# shortcuts and an uninstaller (the uninstaller beside the programs makes them
# keep their journals in the user's data folder).
function(journal_windows_package)
  install(TARGETS kvelta dorvik RUNTIME DESTINATION .)
  set(dlls ${JOURNALS_COMPILER_DLLS})
  foreach(module ${JOURNALS_QT_DLLS})
    list(APPEND dlls "${qt_bin}/Qt6${module}.dll")
  endforeach()
  install(FILES ${dlls} DESTINATION .)
  foreach(plugin ${JOURNALS_QT_PLUGINS})
    get_filename_component(folder ${plugin} DIRECTORY)
    install(FILES "${qt_plugins}/${plugin}.dll" DESTINATION ${folder})
  endforeach()
  if(JOURNALS_QTBASE_RU)
    install(FILES "${JOURNALS_QTBASE_RU}" DESTINATION translations)
  endif()
  install(FILES "${CMAKE_BINARY_DIR}/icons/kvelta.ico" "${CMAKE_BINARY_DIR}/icons/dorvik.ico"
          DESTINATION icons)

  set(CPACK_GENERATOR "ZIP;NSIS" PARENT_SCOPE)
  set(CPACK_PACKAGE_NAME kvelta-dorvik PARENT_SCOPE)
  set(CPACK_PACKAGE_VENDOR "ctokkm" PARENT_SCOPE)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION} PARENT_SCOPE)
  set(CPACK_SYSTEM_NAME windows-x64 PARENT_SCOPE)
  set(CPACK_PACKAGE_INSTALL_DIRECTORY kvelta-dorvik PARENT_SCOPE)
  set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY kvelta-dorvik PARENT_SCOPE)
  set(CPACK_STRIP_FILES ON PARENT_SCOPE)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
      "Журналы центра технического обслуживания ККМ: kvelta и dorvik" PARENT_SCOPE)
  # the Start menu: the programs under their own names, with their icons
  set(CPACK_NSIS_EXECUTABLES_DIRECTORY . PARENT_SCOPE)
  set(CPACK_PACKAGE_EXECUTABLES "kvelta;kvelta — журнал блоков ЭКЛЗ;dorvik;dorvik — договоры на обслуживание" PARENT_SCOPE)
  set(CPACK_NSIS_DISPLAY_NAME "kvelta и dorvik ${PROJECT_VERSION}" PARENT_SCOPE)
  set(CPACK_NSIS_PACKAGE_NAME "kvelta и dorvik" PARENT_SCOPE)
  set(CPACK_NSIS_INSTALLED_ICON_NAME kvelta.exe PARENT_SCOPE)
  set(CPACK_NSIS_MUI_ICON "${CMAKE_BINARY_DIR}/icons/kvelta.ico" PARENT_SCOPE)
  set(CPACK_NSIS_MUI_UNIICON "${CMAKE_BINARY_DIR}/icons/kvelta.ico" PARENT_SCOPE)
  set(CPACK_NSIS_UNINSTALL_NAME Uninstall PARENT_SCOPE)
  set(CPACK_NSIS_INSTALL_ROOT "$LOCALAPPDATA\\\\Programs" PARENT_SCOPE)
  set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON PARENT_SCOPE)
  set(CPACK_NSIS_IGNORE_LICENSE_PAGE ON PARENT_SCOPE)
  # quicker to make than the default lzma, for a somewhat larger installer
  set(CPACK_NSIS_COMPRESSOR zlib PARENT_SCOPE)

  # CMake's installer script, changed to make a 64-bit Unicode installer
  # that installs for the current user only: no administrator rights asked
  # for, the folder under the user's local programs, shortcuts and the
  # uninstall entry the user's own
  set(stock "${CMAKE_ROOT}/Modules/Internal/CPack/NSIS.template.in")
  file(READ "${stock}" script)
  foreach(change
          "!define INST_DIR \"@CPACK_TEMPORARY_DIRECTORY@\"|!define INST_DIR \"@CPACK_TEMPORARY_DIRECTORY@\"\n  Target amd64-unicode"
          "RequestExecutionLevel admin|RequestExecutionLevel user"
          "SetShellVarContext all|SetShellVarContext current"
          "StrCpy $SV_ALLUSERS \"AllUsers\"|StrCpy $SV_ALLUSERS \"JustMe\""
          "StrCpy $INSTDIR \"$DOCUMENTS\\@CPACK_PACKAGE_INSTALL_DIRECTORY@\"|StrCpy $INSTDIR \"@CPACK_NSIS_INSTALL_ROOT@\\@CPACK_PACKAGE_INSTALL_DIRECTORY@\"")
    string(REPLACE "|" ";" pair "${change}")
    list(GET pair 0 from)
    list(GET pair 1 to)
    string(FIND "${script}" "${from}" at)
    if(at LESS 0)
      message(FATAL_ERROR "CMake's NSIS script has no '${from}' to change")
    endif()
    string(REPLACE "${from}" "${to}" script "${script}")
  endforeach()
  file(WRITE "${CMAKE_BINARY_DIR}/nsis/NSIS.template.in" "${script}")
  set(CPACK_MODULE_PATH "${CMAKE_BINARY_DIR}/nsis" PARENT_SCOPE)
endfunction()
