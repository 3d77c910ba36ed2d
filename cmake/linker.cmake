# GNU ld spends most of a test binary's link reading and writing its debug information, and the
# sanitizer binaries are large: LLVM's lld (Debian's lld package, scripts/install-deps.sh) links them
# several times faster. An empty VESMAR_LINKER keeps the compiler's default linker; a linker that the
# compiler cannot use is reported and left out, so that a machine without it still builds.
# VESMAR_LINKER_OPTION holds the option in use (or nothing) for sub-builds such as the fuzzers'.
set(VESMAR_LINKER "lld" CACHE STRING "Linker for -fuse-ld= (lld, gold, bfd), empty for the compiler's default")
set(VESMAR_LINKER_OPTION "")
if(VESMAR_LINKER)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=${VESMAR_LINKER}" VESMAR_LINKER_WORKS_${VESMAR_LINKER})
  if(VESMAR_LINKER_WORKS_${VESMAR_LINKER})
    set(VESMAR_LINKER_OPTION "-fuse-ld=${VESMAR_LINKER}")
    add_link_options(${VESMAR_LINKER_OPTION})
  else()
    message(WARNING "The compiler cannot link with ${VESMAR_LINKER}; using its default linker "
                    "(scripts/install-deps.sh installs lld)")
  endif()
endif()
