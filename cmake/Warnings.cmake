# Warnings for the project's own targets: call veldrune_warnings(target).
function(veldrune_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4)
  else()
    # C++ only: a Windows resource script in the target goes to the resource compiler.
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Wshadow
      -Wconversion -Wno-sign-conversion>)
  endif()
endfunction()
