#pragma once

#include "library/folder_walk.h"

#include <QList>
#include <QString>

// What a scan left out, in one line for the window's notice: how many and why
// ("扫描跳过了 3 项：2 个无法读取的文件夹，1 个失效的链接"). Empty when nothing.
QString scanSkipText(const QList<ScanSkip>& skipped);
