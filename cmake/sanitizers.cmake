# Sanitizers for every target of a build, from DIAMOND2_SANITIZE, added to whatever flags the
# user passes. The list is as -fsanitize= takes it; "fuzzer" in it instruments the code for
# libFuzzer and links the fuzz targets with it (clang).
set(DIAMOND2_SANITIZE "" CACHE STRING
  "Sanitizers for every target, as -fsanitize= takes them: address,undefined, thread, or fuzzer,address,undefined")

set(DIAMOND2_LIBFUZZER OFF)
if(DIAMOND2_SANITIZE)
  string(REPLACE "," ";" sanitizers "${DIAMOND2_SANITIZE}")
  set(linked ${sanitizers})
  if("fuzzer" IN_LIST sanitizers)
    # Coverage for libFuzzer everywhere; its main() only in the fuzz targets.
    set(DIAMOND2_LIBFUZZER ON)
    list(TRANSFORM sanitizers REPLACE "^fuzzer$" "fuzzer-no-link")
    list(REMOVE_ITEM linked fuzzer)
  endif()
  list(JOIN sanitizers "," compiled)
  list(JOIN linked "," linked)
  set(languages $<COMPILE_LANGUAGE:C,CXX>)
  add_compile_options($<${languages}:-fsanitize=${compiled}> $<${languages}:-fno-omit-frame-pointer>)
  if("address" IN_LIST sanitizers OR "undefined" IN_LIST sanitizers)
    # A finding ends the program, so that a test fails on it.
    add_compile_options($<${languages}:-fno-sanitize-recover=all>)
  endif()
  if(linked)
    add_link_options(-fsanitize=${linked})
  endif()
endif()
