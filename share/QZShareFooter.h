#pragma once

#include <QString>

// The "recorded with" line under the share forms' description, with the application's name and
// product page in it.
QString shareFooterText();
