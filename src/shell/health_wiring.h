#pragma once

#include <QCoroTask>

class QWidget;

namespace vantra {

// Makes the display's health, feeds it from the slideshow, the placement and the cache, serves
// /metrics where the "metricsAddress" setting says (127.0.0.1:9733 unless set; "off": none) and
// answers a later start's --status. The health lives as long as the program.
QCoro::Task<> watchHealth(QWidget *rootView);

} // namespace vantra
