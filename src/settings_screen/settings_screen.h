#pragma once

#include <QCoroTask>
#include <QWidget>

class QLineEdit;

namespace vantra {

class DisplayManager;
class PreferenceSource;
class ThemedButton;

// The operator's page for the campaign service's connection settings and the
// window's place. It loads the stored settings when made (a failed load is
// written to the console and leaves the fields as they are) and stores the
// three texts exactly as typed on "Save Settings", confirming it or saying what
// failed in a snack bar. "Open CFD" and the back
// button close the page on top of the navigator the page was pushed onto.
class SettingsScreen final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsScreen)

public:
    static inline const QString savedMessage = QStringLiteral("Settings saved!");
    // %1: what failed.
    static inline const QString notSavedMessage = QStringLiteral("Settings not saved: %1");

    SettingsScreen(DisplayManager &displayManager, PreferenceSource &preferences, QWidget *parent = nullptr);
    ~SettingsScreen() override;

    QLineEdit *schemeController() const { return m_schemeController; }
    QLineEdit *domainController() const { return m_domainController; }
    QLineEdit *tenantController() const { return m_tenantController; }

    // Reads the stored settings into the three fields; throws PreferenceStoreError.
    QCoro::Task<> loadSettings();
    // Starts storing the three texts; a snack bar tells when they are stored or what failed.
    void saveSettings();

protected:
    void focusInEvent(QFocusEvent *event) override;

private:
    QCoro::Task<> save(QString scheme, QString domain, QString tenant);
    void closePage();

    DisplayManager &m_displayManager;
    PreferenceSource &m_preferences;
    QLineEdit *m_schemeController = nullptr;
    QLineEdit *m_domainController = nullptr;
    QLineEdit *m_tenantController = nullptr;
};

} // namespace vantra
