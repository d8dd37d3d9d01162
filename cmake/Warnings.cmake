# Warnings for the project's own targets; fix a warning rather than silencing it.
function(udn_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()
