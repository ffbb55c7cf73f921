/*
 * Builds the settings page and connects it to the stored connection settings and the display
 * commands. The constructor lays out the widgets and then starts loadSettings(), which fills the
 * three fields when the preferences have answered. Save takes the texts at the click and hands
 * them to save(), which stores them and shows the outcome in a snack bar. Loading and saving run
 * detached and may outlast the page, so both hold a QPointer and test it after waiting, before
 * they use a widget.
 */
#include "settings_screen.h"

#include "campaign/settings.h"
#include "core/commands.h"
#include "core/console.h"
#include "core/detached_task.h"
#include "core/errors.h"
#include "display/display_commands.h"
#include "widgets/navigator.h"
#include "widgets/outlined_text_field.h"
#include "widgets/snack_bar.h"
#include "widgets/theme.h"
#include "widgets/themed_button.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace vantra {
namespace {

constexpr int bodyMargin = 16;
constexpr int gap = 16;

QWidget *makeTitleBar(const QString &title, ThemedButton *backButton)
{
    // Made without a parent, like the other widgets here: the layout it is added to gives it one.
    // The back button in turn becomes a child of the bar.
    auto *bar = new QWidget;
    bar->setFixedHeight(64);
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(8, 0, 16, 0);
    layout->setSpacing(8);
    layout->addWidget(backButton);
    auto *label = new QLabel(title);
    label->setObjectName(QStringLiteral("title"));
    label->setStyleSheet(
        QStringLiteral("QLabel { font-size: 22px; color: %1; }").arg(colorScheme().onSurface.name()));
    // The stretch of 1 gives the title the width left over and keeps the button at the left edge.
    layout->addWidget(label, 1);
    return bar;
}

} // namespace

SettingsScreen::SettingsScreen(DisplayManager &displayManager, PreferenceSource &preferences, QWidget *parent)
    : QWidget(parent)
    , m_displayManager(displayManager)
    , m_preferences(preferences)
{
    // A child widget does not paint its own background by default, and what lies behind the page
    // would show through.
    setAutoFillBackground(true);
    setPalette(colorScheme().palette());

    auto *backButton = new ThemedButton(QStringLiteral("\u2190"), ThemedButton::Kind::Icon);
    backButton->setAccessibleName(QStringLiteral("Back"));
    backButton->setToolTip(QStringLiteral("Back"));
    connect(backButton, &QPushButton::clicked, this, &SettingsScreen::closePage);

    auto *scheme = new OutlinedTextField(QStringLiteral("Scheme"));
    auto *domain = new OutlinedTextField(QStringLiteral("Domain"));
    auto *tenant = new OutlinedTextField(QStringLiteral("Tenant"));
    // The page keeps the inner line edits, because loading, saving, the tab order and the focus
    // work on them and not on the outlined frames.
    m_schemeController = scheme->lineEdit();
    m_domainController = domain->lineEdit();
    m_tenantController = tenant->lineEdit();

    auto *saveButton = new ThemedButton(QStringLiteral("Save Settings"), ThemedButton::Kind::Filled);
    connect(saveButton, &QPushButton::clicked, this, &SettingsScreen::saveSettings);
    auto *openButton = new ThemedButton(QStringLiteral("Open CFD"), ThemedButton::Kind::Filled);
    // Does the same as the back button. Neither of them saves, so text that was typed but not
    // saved is not stored.
    connect(openButton, &QPushButton::clicked, this, &SettingsScreen::closePage);

    // The page's own labels for the display commands: the tray's differ in case.
    const auto displayButton = [this](const QString &label, Command command) {
        auto *button = new ThemedButton(label, ThemedButton::Kind::Tonal);
        // The command is captured by value, as the parameters of displayButton are gone by the
        // time of a click. With the page as context, the connection ends when the page is
        // destroyed.
        connect(button, &QPushButton::clicked, this,
                [this, command] { startDetached(runDisplayCommand(command, m_displayManager)); });
        return button;
    };
    auto *primaryButton = displayButton(QStringLiteral("Move to primary display"), Command::moveToPrimary);
    auto *secondaryButton =
        displayButton(QStringLiteral("Move to secondary display"), Command::moveToSecondary);
    auto *fullScreenButton = displayButton(QStringLiteral("Toggle Fullscreen"), Command::toggleFullScreen);

    auto *displayRow = new QHBoxLayout;
    displayRow->setSpacing(gap);
    displayRow->addWidget(primaryButton);
    displayRow->addWidget(secondaryButton);
    displayRow->addWidget(fullScreenButton);
    displayRow->addStretch(1);

    auto *body = new QVBoxLayout;
    body->setContentsMargins(bodyMargin, bodyMargin, bodyMargin, bodyMargin);
    body->setSpacing(gap);
    body->addWidget(scheme);
    body->addWidget(domain);
    body->addWidget(tenant);
    body->addWidget(saveButton);
    body->addWidget(openButton);
    body->addLayout(displayRow);
    // Takes up the height left over, so the fields and buttons stay together at the top.
    body->addStretch(1);

    // Giving this layout the page as its parent makes the widgets added through it, those of the
    // body included, children of the page.
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(makeTitleBar(QStringLiteral("Settings"), backButton));
    page->addLayout(body, 1);

    // Tab runs down the page as it reads, back button first.
    const QList<QWidget *> tabOrder{backButton,         m_schemeController, m_domainController,
                                    m_tenantController, saveButton,         openButton,
                                    primaryButton,      secondaryButton,    fullScreenButton};
    // Links neighbours: nine widgets make eight pairs, from the back button and the scheme field
    // on. Qt wants both widgets of a pair in one window, so this must follow the layouts that
    // bring them together.
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder.at(i - 1), tabOrder.at(i));
    // Comes last because the coroutine writes to the fields, which must exist even if the
    // preferences answer without a wait.
    startDetached(loadSettings());
}

SettingsScreen::~SettingsScreen() = default;

QCoro::Task<> SettingsScreen::loadSettings()
{
    QPointer<SettingsScreen> self(this);
    // Lives in the coroutine's own frame, so it stays valid during the wait even if the page is
    // closed. If the loading throws, the fields are left as they were.
    Settings settings(m_preferences);
    co_await settings.getPreferences();
    if (!self)
        co_return;
    m_schemeController->setText(settings.scheme);
    m_domainController->setText(settings.domain);
    m_tenantController->setText(settings.tenant);
}

void SettingsScreen::saveSettings()
{
    // The texts are passed as copies, so typing on while the save runs does not change what is
    // stored.
    startDetached(save(m_schemeController->text(), m_domainController->text(), m_tenantController->text()));
}

// The operator learns the outcome: "Settings saved!" only once all three writes are stored.
QCoro::Task<> SettingsScreen::save(QString scheme, QString domain, QString tenant)
{
    QPointer<SettingsScreen> self(this);
    try {
        // setPreferences copies what it needs before it first waits, so the Settings may go at once.
        co_await Settings(m_preferences)
            .setPreferences(std::move(scheme), std::move(domain), std::move(tenant));
    } catch (const Error &e) {
        const QString notSaved = notSavedMessage.arg(e.message());
        // Written whether or not the page still exists, so a failure is on record even when no
        // snack bar can show it.
        console::error(notSaved + QStringLiteral("; the settings stored before stay in use"));
        if (self)
            SnackBar::showMessage(this, notSaved);
        // The error has been dealt with here and does not reach the handler of detached tasks.
        co_return;
    } catch (const std::exception &e) {
        // No console line here, unlike above, because the exception is thrown on and reported
        // there.
        if (self)
            SnackBar::showMessage(this, notSavedMessage.arg(QString::fromUtf8(e.what())));
        throw; // nobody expects it: the handler for uncaught errors reports it
    }
    if (self)
        SnackBar::showMessage(this, savedMessage);
}

void SettingsScreen::focusInEvent(QFocusEvent *event)
{
    // The navigator focuses the page it shows; the operator starts typing in the first field. Not a
    // focus proxy: Tab would then land on the field whenever it passes the page, skipping the back button.
    QWidget::focusInEvent(event);
    // The reason is passed on because QLineEdit acts on it: focus that comes by Tab or a shortcut
    // selects the text, while other reasons leave the selection alone.
    m_schemeController->setFocus(event->reason());
}

void SettingsScreen::closePage()
{
    // A page that is not inside a navigator has nothing to return to, and the click does nothing.
    if (Navigator *navigator = Navigator::of(this))
        navigator->pop();
}

} // namespace vantra
