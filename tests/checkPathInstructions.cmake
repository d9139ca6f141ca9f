# SPDX-License-Identifier: BSD-2-Clause
# Reads the built library's machine code with objdump -d and checks that each fast path holds
# no instruction beyond the features it is chosen for (cpuFeatures.cpp): every function that
# the path's entry points reach by direct calls and jumps, found by address (file-local helpers
# of different files may share a name), is free of the instructions the path may not run.
#   cmake -DOBJDUMP=<objdump> -DBINARY=<library> -P checkPathInstructions.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${BINARY} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -d ${BINARY} failed (${status})")
endif()
# One list element a line: no character of the listing may split or nest CMake list elements.
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "[" "(" listing "${listing}")
string(REPLACE "]" ")" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")

# Addresses without leading zeros, as the operands of calls and jumps give them.
function(plainAddress variable hex)
  string(TOLOWER "${hex}" hex)
  # The whole address in one match: CMake matches ^ again after each replacement, so a
  # pattern for the leading zeros alone also takes one zero from every run inside.
  string(REGEX REPLACE "^(0x)?0*([0-9a-f]+)$" "\\2" hex "${hex}")
  set(${variable} "${hex}" PARENT_SCOPE)
endfunction()

# Per function start: its name, its instructions, the functions it goes to.
set(functions "")
set(current "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([0-9a-f]+) <([^>]+)>:$")
    plainAddress(current "${CMAKE_MATCH_1}")
    set(name_${current} "${CMAKE_MATCH_2}")
    set(targets_${current} "")
    set(lines_${current} "")
    list(APPEND functions ${current})
  elseif(current AND line MATCHES "^ *([0-9a-f]+):\t(.*)$")
    set(instruction "${CMAKE_MATCH_2}")
    list(APPEND lines_${current} "${instruction}   (at ${CMAKE_MATCH_1})")
    # A direct call or jump: to the start of a function, or to a place inside one (its start
    # is the place less the offset). Calls through the PLT leave the library.
    if(instruction MATCHES "^((bnd|notrack) )?(call|j[a-z]+) +(0x)?([0-9a-f]+) <([^>+]+)(\\+(0x[0-9a-f]+))?>")
      set(target "${CMAKE_MATCH_5}")
      set(targetName "${CMAKE_MATCH_6}")
      set(offset "${CMAKE_MATCH_8}")
      if(NOT targetName MATCHES "@plt$" AND NOT targetName STREQUAL "${name_${current}}")
        if(offset)
          math(EXPR target "0x${target} - ${offset}" OUTPUT_FORMAT HEXADECIMAL)
        endif()
        plainAddress(target "${target}")
        list(APPEND targets_${current} ${target})
      endif()
    endif()
  endif()
endforeach()

# The instructions, as objdump writes them (AT&T syntax: the mnemonic, then the operands).
# CMake's expressions allow few groups: mnemonics(variable m1 m2 ...) makes "^m1 |^m2 |...",
# each m a whole mnemonic with no parentheses.
function(mnemonics variable)
  list(TRANSFORM ARGN PREPEND "^")
  list(TRANSFORM ARGN APPEND " ")
  list(JOIN ARGN "|" expression)
  set(${variable} "${expression}" PARENT_SCOPE)
endfunction()
# AVX: VEX and EVEX encodings (every such mnemonic begins with v), ymm, zmm and mask registers.
set(avx "^v|%[yz]mm|%k[0-7]")
set(ssse3 "^(pabs[bwd]|palignr|phadd(w|d|sw)|phsub(w|d|sw)|pmaddubsw|pmulhrsw|pshufb|psign[bwd]) ")
set(sse41 "^(blendp[sd]|blendvp[sd]|dpp[sd]|extractps|insertps|movntdqa|mpsadbw|packusdw|pblendvb|pblendw|pcmpeqq|pextr[bdq]|phminposuw|pinsr[bdq]|pmax(sb|uw|sd|ud)|pmin(sb|uw|sd|ud)|pmov[sz]x(bw|bd|bq|wd|wq|dq)|pmuldq|pmulld|ptest|round[ps][sd]) ")
set(bmiOrPopcnt "^(andn|bextr|blsi|blsmsk|blsr|bzhi|lzcnt|mulx|pdep|pext|popcnt|rorx|sarx|shlx|shrx|tzcnt)[bwlq]? ")
# Extensions that no path is chosen for: FMA and FMA4, F16C, AES, carry-less multiplication, SHA,
# XOP, TBM and AMX.
mnemonics(unchosen "vfn?m[a-z0-9]+[ps][sd]" vcvtph2ps vcvtps2ph "v?aes[a-z0-9]*" "v?pclmul[a-z]*" "sha1[a-z0-9]*"
  "sha256[a-z0-9]*" vpcmov vpperm "vprot[bwdq]" "vpsha[bwdq]" "vpshl[bwdq]" "vpmacs[a-z]*" "vpmadcs[a-z]*"
  "vpcom[a-z]*" "vphadd[bdwu][bdwq][a-z]*" "vphsub[bdw][dwq]" "vfrcz[a-z]*" "blc[a-z]*" blsfill blsic t1mskc tzmsk
  "tile[a-z]*" ldtilecfg sttilecfg "tdp[a-z0-9]*")
mnemonics(gfni "v?gf2p8[a-z0-9]*")
# AVX-512 (EVEX encodings): zmm and mask registers, the upper 16 xmm and ymm registers, masking,
# broadcasts and rounding in braces, or a mnemonic that only EVEX has.
mnemonics(evexOnly "vperm[it]2[bwdq]" "vperm[it]2p[sd]" "vperm[bw]" "vpternlog[dq]" "vpblendm[bwdq]" "vblendmp[sd]"
  vmovdqu8 vmovdqu16 vmovdqu32 vmovdqu64 vmovdqa32 vmovdqa64 "vpandn?[dq]" "vpx?or[dq]" "vpmov[bwdq]2m"
  "vpmovm2[bwdq]" "vpmovu?s?[wdq][bwd]" "vpro[lr]v?[dq]" "vps[lr][la]vw" "vpsrav?q" vpabsq "vpm[ai][xn][su]q" vpmullq
  "vextract[fi]32x[48]" "vextract[fi]64x[24]" "vinsert[fi]32x[48]" "vinsert[fi]64x[24]" "vbroadcast[fi]32x[248]"
  "vbroadcast[fi]64x[24]" "vshuf[fi]32x4" "vshuf[fi]64x2" "valign[dq]" "vpbroadcastm[bw]2[dq]" "vpcompress[bwdq]"
  "vcompressp[sd]" "vpexpand[bwdq]" "vexpandp[sd]" vpmultishiftqb vdbpsadbw "vpconflict[dq]" "vplzcnt[dq]"
  vpshufbitqmb "vpopcnt[bwdq]" "vpdpbusds?" "vpdpwssds?" "vpmadd52[lh]uq" "vpsh[lr]dv?[wdq]" "vptestn?m[bwdq]"
  "vcvt[a-z0-9]*qq" "vcvt[a-z0-9]*udq" "vcvt[a-z0-9]*usi" "vcvtu[a-z0-9]*" "vfpclass[ps][sd]" "vrange[ps][sd]"
  "vreduce[ps][sd]" "vgetexp[ps][sd]" "vgetmant[ps][sd]" "vrndscale[ps][sd]" "vrcp1?[48][ps][sd]"
  "vrsqrt1?[48][ps][sd]" "vexp2p[sd]" "vscalef[ps][sd]" "vfixupimm[ps][sd]" "vgatherpf[01][dq]p[sd]"
  "vscatterpf[01][dq]p[sd]" "vp2intersect[dq]" vcvtne2ps2bf16 vcvtneps2bf16 vdpbf16ps "k[a-z]+")
set(avx512 "${evexOnly}|%zmm|%k[0-7]|%[xy]mm1[6-9]|%[xy]mm[23][0-9]|[{]")
# Within AVX-512, what the AVX-512 path is not chosen for: the subsets beyond F, BW, VL and VBMI
# (DQ, CD, ER, PF, VBMI2, IFMA, VNNI, BITALG, VPOPCNTDQ, BF16, FP16, VP2INTERSECT).
mnemonics(avx512Beyond "vpmov[dq]2m" "vpmovm2[dq]" "vextract[fi]32x8" "vextract[fi]64x2" "vinsert[fi]32x8"
  "vinsert[fi]64x2" "vbroadcast[fi]32x[28]" "vbroadcast[fi]64x2" vpmullq "vcvt[a-z0-9]*qq" "vfpclass[ps][sd]"
  "vrange[ps][sd]" "vreduce[ps][sd]" "vandn?p[sd] .*%zmm" "vx?orp[sd] .*%zmm" "k[a-z]+b" kaddw ktestw
  "vpconflict[dq]" "vplzcnt[dq]" "vpbroadcastm[bw]2[dq]" "vrcp28[ps][sd]" "vrsqrt28[ps][sd]" "vexp2p[sd]"
  "vgatherpf[01][dq]p[sd]" "vscatterpf[01][dq]p[sd]" "vpcompress[bw]" "vpexpand[bw]" "vpsh[lr]dv?[wdq]"
  "vpmadd52[lh]uq" "vpdpbusds?" "vpdpwssds?" "vpopcnt[bwdq]" vpshufbitqmb vcvtne2ps2bf16 vcvtneps2bf16 vdpbf16ps
  "v[a-z0-9]*ph" "v[a-z0-9]*sh" vmovw "vp2intersect[dq]")

# Each path: its entry points in namespace diamond2, and what it may not hold.
set(paths avx512GfniBlocks avx512Blocks avx2Blocks ssse3Blocks bmi2Schedule portableSchedule portableBlocks)
set(avx512GfniBlocks_entries encryptBlocksAvx512Gfni decryptBlocksAvx512Gfni)
set(avx512GfniBlocks_forbidden "${avx512Beyond}|${unchosen}|${bmiOrPopcnt}")
set(avx512GfniBlocks_what "AVX-512 beyond F, BW, VL and VBMI, FMA, F16C, AES, BMI or POPCNT")
set(avx512Blocks_entries encryptBlocksAvx512 decryptBlocksAvx512)
set(avx512Blocks_forbidden "${avx512Beyond}|${gfni}|${unchosen}|${bmiOrPopcnt}")
set(avx512Blocks_what "AVX-512 beyond F, BW, VL and VBMI, GFNI, FMA, F16C, AES, BMI or POPCNT")
set(avx2Blocks_entries encryptBlocksAvx2 decryptBlocksAvx2)
set(avx2Blocks_forbidden "${avx512}|${gfni}|${unchosen}|${bmiOrPopcnt}")
set(avx2Blocks_what "AVX-512, GFNI, FMA, F16C, AES, BMI or POPCNT")
set(ssse3Blocks_entries encryptBlocksSsse3 decryptBlocksSsse3)
set(ssse3Blocks_forbidden "${avx}|${sse41}|${gfni}")
set(ssse3Blocks_what "AVX, SSE4.1 or GFNI")
set(bmi2Schedule_entries buildBoxesBmi2 buildBoxBmi2)
set(bmi2Schedule_forbidden "${avx}|${ssse3}|${sse41}|${gfni}")
set(bmi2Schedule_what "AVX, SSSE3, SSE4.1 or GFNI")
set(portableSchedule_entries buildBoxesPortable buildBoxPortable)
set(portableSchedule_forbidden "${avx}|${bmiOrPopcnt}|${gfni}")
set(portableSchedule_what "AVX, BMI, POPCNT or GFNI")
set(portableBlocks_entries encryptBlocksPortable decryptBlocksPortable encryptBlock16 decryptBlock16 encryptBlock8
  decryptBlock8)
set(portableBlocks_forbidden "${avx}|${ssse3}|${gfni}")
set(portableBlocks_what "AVX, SSSE3 or GFNI")
set(faults "")
foreach(path IN LISTS paths)
  # The line starts of the expressions, in the text of a function.
  string(REPLACE "^" "\n" forbidden "${${path}_forbidden}")
  # The entry points, and everything they reach.
  set(pending "")
  set(pathFaults "")
  foreach(entry IN LISTS ${path}_entries)
    set(found FALSE)
    foreach(start IN LISTS functions)
      if(name_${start} MATCHES "ZN8diamond2[0-9]+${entry}E")
        list(APPEND pending ${start})
        set(found TRUE)
      endif()
    endforeach()
    if(NOT found)
      list(APPEND pathFaults "no function diamond2::${entry} in the listing")
    endif()
  endforeach()
  set(reached "")
  while(pending)
    list(POP_FRONT pending start)
    if(start IN_LIST reached)
      continue()
    endif()
    list(APPEND reached ${start})
    if(NOT DEFINED name_${start})
      list(APPEND pathFaults "a call or jump to ${start}, where no function of the listing starts")
    elseif(NOT lines_${start})
      list(APPEND pathFaults "${name_${start}}: no instruction read")
    endif()
    # The whole function in one string, a line after each newline, matched at once: an
    # expression compiled per line would take most of the time.
    list(JOIN lines_${start} "\n" text)
    set(text "\n${text}\n")
    string(REGEX MATCH "${forbidden}" hit "${text}")
    if(hit)
      string(FIND "${text}" "${hit}" at)
      math(EXPR at "${at} + 1")
      string(SUBSTRING "${text}" ${at} -1 line)
      string(FIND "${line}" "\n" end)
      string(SUBSTRING "${line}" 0 ${end} line)
      list(APPEND pathFaults "${name_${start}} at ${line}")
    endif()
    list(APPEND pending ${targets_${start}})
  endwhile()
  list(LENGTH reached count)
  string(REPLACE ";" ", " entries "${${path}_entries}")
  if(pathFaults)
    list(JOIN pathFaults "\n    " text)
    list(APPEND faults "${${path}_what} check of the ${count} functions that ${entries} reach:\n    ${text}")
  else()
    message(STATUS "no ${${path}_what} in the ${count} functions that ${entries} reach")
  endif()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "${BINARY}:\n  ${text}")
endif()
