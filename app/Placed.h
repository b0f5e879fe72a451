// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A widget with its resource name at its designed place.
#include <QString>

namespace korlin {

template <class W>
W* placed(W* w, const char* name, int left, int top, int width, int height)
{
    w->setObjectName(QString::fromUtf8(name));
    w->setGeometry(left, top, width, height);
    return w;
}

} // namespace korlin
