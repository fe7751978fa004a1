# orvik5_texture_check_equal(WHAT ACTUAL EXPECTED): for the tests' CMake scripts, an error (the
# script goes on, and fails at its end) unless the lists ACTUAL and EXPECTED hold the same names in
# any order; the message names what is not listed and what is missing.
function(orvik5_texture_check_equal what actual expected)
  list(SORT actual)
  list(SORT expected)
  if(NOT actual STREQUAL expected)
    set(extra "${actual}")
    list(REMOVE_ITEM extra ${expected})
    set(missing "${expected}")
    list(REMOVE_ITEM missing ${actual})
    string(REPLACE ";" "\n    " extra "${extra}")
    string(REPLACE ";" "\n    " missing "${missing}")
    message(SEND_ERROR "${what}\n  not listed:\n    ${extra}\n  missing:\n    ${missing}")
  endif()
endfunction()
