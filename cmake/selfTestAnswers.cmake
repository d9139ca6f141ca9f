# SPDX-License-Identifier: BSD-2-Clause
# Writes the tool's self-test answers as a C++ header: the rows of the known-answer file
# (mode key-hex data-hex ciphertext-hex) with at most MAXIMUM_DATA bytes of data, as bytes.
# cmake -DANSWERS=tests/data/byte-strings.txt -DMAXIMUM_DATA=32 -DOUTPUT=selfTestAnswers.h -P selfTestAnswers.cmake
foreach(variable ANSWERS MAXIMUM_DATA OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "selfTestAnswers.cmake needs -D${variable}=...")
  endif()
endforeach()

# "0a1b" as the string literal "\x0a\x1b" with its length.
function(toLiteral hex result)
  string(LENGTH "${hex}" digits)
  math(EXPR bytes "${digits} / 2")
  string(REGEX REPLACE "(..)" "\\\\x\\1" escaped "${hex}")
  set(${result} "{\"${escaped}\", ${bytes}}" PARENT_SCOPE)
endfunction()

file(STRINGS "${ANSWERS}" lines)
set(rows "")
set(count 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^#" OR line MATCHES "^[ \t]*$")
    continue()
  endif()
  if(NOT line MATCHES "^(-?[0-9]+)[ \t]+(([0-9a-fA-F][0-9a-fA-F])*)[ \t]+(([0-9a-fA-F][0-9a-fA-F])*)[ \t]+(([0-9a-fA-F][0-9a-fA-F])+)[ \t]*$")
    message(FATAL_ERROR "${ANSWERS}: not a known answer: ${line}")
  endif()
  set(mode ${CMAKE_MATCH_1})
  set(key ${CMAKE_MATCH_2})
  set(data ${CMAKE_MATCH_4})
  set(cipher ${CMAKE_MATCH_6})
  string(LENGTH "${data}" digits)
  math(EXPR dataBytes "${digits} / 2")
  if(dataBytes GREATER MAXIMUM_DATA)
    continue()
  endif()
  toLiteral("${key}" key)
  toLiteral("${data}" data)
  toLiteral("${cipher}" cipher)
  string(APPEND rows "    {${mode}, ${key}, ${data}, ${cipher}},\n")
  math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${ANSWERS}: no known answer with at most ${MAXIMUM_DATA} bytes of data")
endif()

cmake_path(GET ANSWERS FILENAME source)
file(CONFIGURE OUTPUT "${OUTPUT}" @ONLY CONTENT [[
// Made by cmake/selfTestAnswers.cmake from @source@ at build time: its rows with at most
// @MAXIMUM_DATA@ bytes of data. Change the data file, not this.
#pragma once

#include <string_view>

struct SelfTestAnswer {
    int mode;
    std::string_view key;
    std::string_view data;
    std::string_view cipher;  // the last byte is the trailer byte
};

inline constexpr SelfTestAnswer kSelfTestAnswers[] = {
@rows@};
]])
