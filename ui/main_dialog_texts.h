// The main dialog's own texts (CP949 at run time), shown when a file given
// to it (dropped, browsed, named on the command line, or in the box when a
// run starts) cannot be taken, or a run cannot start. The texts of a run are
// in download/download_texts.h.
#pragma once

inline constexpr char kTextDropOneFile[] = "파일은 한 번에 하나만 놓을 수 있습니다.";
inline constexpr char kTextDropFolder[] = "폴더는 놓을 수 없습니다. 펌웨어 파일을 놓으십시오.";
inline constexpr char kTextNoShortName[] =
    "파일 이름에 이 시스템의 코드 페이지에 없는 문자가 있고, 이 드라이브에는 짧은 이름(8.3)이 없어 "
    "파일을 열 수 없습니다. 파일 이름을 바꾸어 주십시오.";
// A file box whose path is too long for the ANSI file functions even in its
// short form.
inline constexpr char kTextPathTooLong[] =
    "파일 경로가 너무 깁니다 (260자 이상). 파일을 더 짧은 경로의 폴더로 옮겨 주십시오.";
// A file in the box that can never be an image, refused at start in
// kelcli's words: the first line names the file, the second says why.
inline constexpr char kTextImageRefused[] = "이미지 파일로 보낼 수 없습니다";
inline constexpr char kReasonImageIsFolder[] = "폴더입니다. 디스크의 보통 파일만 이미지로 보낼 수 있습니다.";
inline constexpr char kReasonImageIsEmpty[] = "파일이 비어 있습니다 (0 바이트): 보낼 이미지가 없습니다.";
// The last line of an outcome box when the bench record could not take the
// run's line: the first part, the record's path, then why.
inline constexpr char kTextRecordNotWritten[] = "기록 파일에 이 다운로드를 남기지 못했습니다";
inline constexpr char kReasonRecordNoFolder[] = "사용자의 로컬 앱 데이터 폴더(%LOCALAPPDATA%)를 알 수 없습니다";
inline constexpr char kReasonRecordNotOpened[] = "파일을 열 수 없습니다";
inline constexpr char kReasonRecordNotARecord[] = "kel의 기록 파일이 아닙니다 (첫 줄이 기록의 머리줄이 아닙니다)";
inline constexpr char kReasonRecordNotAppended[] = "줄을 끝까지 쓰지 못했습니다 (그 줄은 지웠습니다)";
// The reason column of a run that was not let finish.
inline constexpr char kReasonRunCancelled[] = "사용자가 다운로드를 취소했습니다.";
inline constexpr char kReasonSessionEnded[] = "Windows 세션이 끝나(로그오프, 종료) 다운로드를 멈췄습니다.";
inline constexpr char kReasonRunNoOutcome[] = "다운로드가 결과 없이 끝났습니다.";
// The second line of "'포트'를 열 수 없습니다." when the port box is empty.
inline constexpr char kReasonNoPortGiven[] = "포트가 지정되지 않았습니다. 포트를 고르거나 이름을 입력하십시오.";
// What Windows shows for kel while a run holds off the end of the session
// (UTF-16: the system's shutdown screen takes wide text).
inline constexpr wchar_t kShutdownBlockReason[] =
    L"펌웨어를 장치에 내려받는 중입니다. 중간에 끊으면 장치가 쓸 수 없게 될 수 있습니다.";
