// The usage note Demo's text box starts with: what the routines of basBIG2GB
// do and how the code tables are made. Every character of it is in code page
// 936, so it converts like any other GB2312 text.
#pragma once

#include <QString>

QString usageNote();
