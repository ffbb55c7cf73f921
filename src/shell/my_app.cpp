#include "my_app.h"

#include "globals.h"
#include "navigator.h"
#include "slideshow/customer_facing_display.h"
#include "theme.h"

#include <QVBoxLayout>

namespace vantra {

MyApp::MyApp(QWidget *parent) : QWidget(parent), m_navigator(new Navigator(this))
{
    setWindowTitle(title);
    setPalette(colorScheme().palette());
    setAutoFillBackground(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_navigator);

    navigatorKey().attach(m_navigator);
    m_navigator->push(new CustomerFacingDisplay);
}

MyApp::~MyApp() = default;

} // namespace vantra
