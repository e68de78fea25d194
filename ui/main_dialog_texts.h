// The main dialog's own texts (CP949 at run time), shown when a file given
// to it from outside (dropped, browsed, or named on the command line) cannot
// go into the file box. The texts of a run are in download/download_texts.h.
#pragma once

inline constexpr char kTextDropOneFile[] = "파일은 한 번에 하나만 놓을 수 있습니다.";
inline constexpr char kTextDropFolder[] = "폴더는 놓을 수 없습니다. 펌웨어 파일을 놓으십시오.";
inline constexpr char kTextNoShortName[] =
    "파일 이름에 이 시스템의 코드 페이지에 없는 문자가 있고, 이 드라이브에는 짧은 이름(8.3)이 없어 "
    "파일을 열 수 없습니다. 파일 이름을 바꾸어 주십시오.";
