/*
 * Maps a refusal verdict to a fixed Korean sentence; only the cannot-open case formats one, around
 * the system's error number, and a usable target yields an empty string.
 */
#include "cli/log_refusal.h"

#include <cstdio>

std::string DescribeLogRefusal(LogTargetVerdict verdict, unsigned long systemError, bool folderOrNoRight) {
    char text[256];
    switch (verdict) {
        case LogTargetVerdict::kDeviceName:
            return "장치 이름입니다: 로그는 디스크의 보통 파일에만 씁니다.";
        case LogTargetVerdict::kNotDiskFile:
            return "디스크의 보통 파일이 아닙니다: 로그는 디스크의 보통 파일에만 씁니다.";
        case LogTargetVerdict::kTheImage:
            return "보낼 이미지 파일과 같은 파일입니다: 이미지에는 아무것도 쓰지 않습니다.";
        case LogTargetVerdict::kLink:
            return "심볼릭 링크입니다: 링크를 따라가지 않습니다. 파일 자체의 경로를 주십시오.";
        case LogTargetVerdict::kCannotOpen:
            // Both formats hold exactly one %lu, so the single argument fits whichever is chosen;
            // a reworded sentence must keep it.
            snprintf(text, sizeof text,
                     folderOrNoRight ? "폴더이거나 쓸 권한이 없습니다 (시스템 오류 %lu)." : "열 수 없습니다 (시스템 오류 %lu).",
                     systemError);
            return text;
        case LogTargetVerdict::kUsable:
            break;
    }
    return std::string();
}
