# Our own code builds without a single warning; third-party headers come in as system headers.
function(vesmar_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror -Wshadow
                                           $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual>
                                           -Wcast-align -Wunused
                                           -Wconversion -Wsign-conversion -Wnull-dereference
                                           -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)
endfunction()
