// The texts a download shows the user, the same in kel and kelcli (CP949).
#pragma once

inline constexpr char kStatusDownloading[] = "다운로드";
inline constexpr char kTextSuccess[] = "다운로드 성공!";
inline constexpr char kTextFailure[] = "다운로드 실패!";
inline constexpr char kTextFileNotFound[] = "'파일'을 찾을 수 없습니다.";
inline constexpr char kTextPortNotOpened[] = "'포트'를 열 수 없습니다.";
inline constexpr char kTextUsbNotSupported[] = "'USB'를 지원하지 않습니다.";
