# SPDX-License-Identifier: GPL-3.0-or-later
# The manual pages, written in Markdown (docs/man/NAME.1.md) and made into
# man pages by pandoc at build, gzipped for /usr/share/man/man1.
find_program(PANDOC pandoc)
set(KORLIN_MAN_PAGES korlin korlin-cli mip-sim korlin-pyrlen korlin-ohmvit)
set(KORLIN_MAN_DIR ${CMAKE_BINARY_DIR}/man)
if(PANDOC)
  set(pages)
  foreach(page ${KORLIN_MAN_PAGES})
    set(md ${PROJECT_SOURCE_DIR}/docs/man/${page}.1.md)
    set(gz ${KORLIN_MAN_DIR}/${page}.1.gz)
    add_custom_command(OUTPUT ${gz}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${KORLIN_MAN_DIR}
      COMMAND ${PANDOC} -s -t man ${md} -o ${KORLIN_MAN_DIR}/${page}.1
      COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" gzip ${KORLIN_MAN_DIR}/${page}.1 ${gz}
      DEPENDS ${md} VERBATIM)
    list(APPEND pages ${gz})
  endforeach()
  add_custom_target(korlin-man ALL DEPENDS ${pages})
  install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(WARNING "pandoc not found: no manual pages (tools/setup-deps installs it)")
endif()
