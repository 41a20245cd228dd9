// The live view's way into the wizard: a button on the finish page after a
// successful transmission, and Ctrl+L on any page for the configuration
// currently open.

#include "wizard/MainForm.h"

#include "can/TTARVOClient.h"
#include "live/ConfigChannels.h"
#include "wizard/Globals.h"
#include "wizard/LiveValuesWindow.h"

#include <QAction>
#include <QLayout>
#include <QPushButton>

void TMainForm::AddLiveValuesHook(QWidget* FinishPage, QLayout* Layout) {
    m_btnLiveValues = new QPushButton(QStringLiteral("&Live values"), FinishPage);
    m_btnLiveValues->setObjectName(QStringLiteral("btnLiveValues"));
    m_btnLiveValues->setToolTip(QStringLiteral("Watch the values the module now sends"));
    m_btnLiveValues->hide();
    connect(m_btnLiveValues, &QPushButton::clicked, this, &TMainForm::OpenLiveValues);
    Layout->addWidget(m_btnLiveValues);
    Layout->setAlignment(m_btnLiveValues, Qt::AlignLeft);

    m_LiveValuesAction = new QAction(QStringLiteral("Live &values..."), this);
    m_LiveValuesAction->setObjectName(QStringLiteral("LiveValuesAction"));
    m_LiveValuesAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    m_LiveValuesAction->setShortcutContext(Qt::WindowShortcut);
    connect(m_LiveValuesAction, &QAction::triggered, this, &TMainForm::OpenLiveValues);
    addAction(m_LiveValuesAction);
}

LiveValuesWindow* TMainForm::LiveValues() const {
    return m_LiveValues.data();
}

void TMainForm::OpenLiveValues() {
    if (!gSymbolsObject)
        return;
    if (m_LiveValues) // a new one for the configuration as it is now
        m_LiveValues->close();
    LiveConnection connection;
    const bool wizardConnected = gCanClient && gCanClient->IsConnected();
    if (wizardConnected) {
        connection.sFamily = gCanClient->Device();
        connection.nHardware = gCanClient->HwHandle();
        connection.wBaud = gCanClient->HwBaud();
    }
    auto* window = new LiveValuesWindow(live::ChannelsOf(*gSymbolsObject), connection, this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    // The driver's family is one per program: keep the wizard's.
    window->LockFamily(wizardConnected);
    m_LiveValues = window;
    window->show();
    if (wizardConnected)
        window->Connect();
}
