# The messages' catalogues: po/LANG.po, made into gettext's .mo files by msgfmt. On POSIX
# systems the program reads them from share/locale (in the build's tree, beside it); on
# Windows they become the program's string resources, one table a language.
set(PRECOMMA_LANGUAGES ja ko zh_CN zh_TW)
find_program(MSGFMT msgfmt)
if(NOT MSGFMT)
  message(FATAL_ERROR "msgfmt was not found, which makes the messages' catalogues. On Debian, \
install gettext, then configure again.")
endif()
set(catalogues)
foreach(language ${PRECOMMA_LANGUAGES})
  set(mo ${PROJECT_BINARY_DIR}/share/locale/${language}/LC_MESSAGES/precomma.mo)
  # --check: a translation's placeholders must be the message's.
  add_custom_command(OUTPUT ${mo}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/share/locale/${language}/LC_MESSAGES
    COMMAND ${MSGFMT} --check -o ${mo} ${PROJECT_SOURCE_DIR}/po/${language}.po
    DEPENDS ${PROJECT_SOURCE_DIR}/po/${language}.po VERBATIM)
  list(APPEND catalogues ${mo})
  if(NOT WIN32)
    install(FILES ${mo} DESTINATION ${CMAKE_INSTALL_LOCALEDIR}/${language}/LC_MESSAGES)
  endif()
endforeach()
if(WIN32)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(generated ${PROJECT_BINARY_DIR}/messages)
  add_custom_command(OUTPUT ${generated}/messages.rc ${generated}/message_ids.inc
    COMMAND ${CMAKE_COMMAND} -E make_directory ${generated}
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/mo_to_rc.py ${generated}
      ${catalogues}
    DEPENDS ${PROJECT_SOURCE_DIR}/tools/mo_to_rc.py ${catalogues} VERBATIM)
  add_custom_target(catalogues DEPENDS ${generated}/messages.rc ${generated}/message_ids.inc)
  add_dependencies(precomma_core catalogues)
  target_include_directories(precomma_core PRIVATE ${generated})
else()
  add_custom_target(catalogues ALL DEPENDS ${catalogues})
  target_compile_definitions(precomma_core PRIVATE
    PRECOMMA_LOCALEDIR="${CMAKE_INSTALL_FULL_LOCALEDIR}")
endif()
