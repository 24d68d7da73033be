// The window's controls at the places, sizes and captions of the loader's stored
// layout. Positions are pixels at 96 dpi and are kept absolute: the layout is part of
// what users and support know, and every control has room only for its own text.
#include "CaptionFit.h"
#include "ClassicLook.h"
#include "Messages.h"
#include "QtUpdateWindow.h"
#include "QuorvelVersion.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

constexpr int ClientWidth = 483;
constexpr int ClientHeight = 243;
constexpr int HeadingPixelSize = 21;
constexpr int PortCount = 128; // COM1 .. COM128 in the drop-down

QLabel* MakeLabel(QWidget* parent, const char* text, int left, int top, int width, int height,
                  const QFont& font = ClassicLook::DialogFont())
{
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    label->setGeometry(left, top, width, height);
    label->setFont(font);
    return label;
}

} // namespace

void TQtUpdateWindow::CreateControls()
{
    setWindowTitle(QString::fromLatin1(ClassicLook::Title));
    // A single fixed border with the system menu and minimise, but no maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(ClientWidth, ClientHeight);
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);
    setAutoFillBackground(true);

    lbPrompt = MakeLabel(this, "", 0, 216, 483, 21, ClassicLook::DialogFont(PromptPixelSize));
    lbPrompt->setAlignment(Qt::AlignCenter);
    lbPrompt->setAutoFillBackground(true); // its colour tells the state of an update

    Label1 = MakeLabel(this, "Firmware File:", 32, 80, 64, 13);

    ePGMFileName = new QLineEdit(this);
    ePGMFileName->setGeometry(98, 76, 291, 21);

    btSelectPGMFile = new QPushButton(QStringLiteral("&Browse"), this);
    btSelectPGMFile->setGeometry(394, 74, 69, 25);

    btPGMLoad = new QPushButton(QStringLiteral("&Update"), this);
    btPGMLoad->setGeometry(92, 181, 75, 25);
    btPGMLoad->setEnabled(false); // until a file name is entered

    Label2 = MakeLabel(this, ClassicLook::Title, 136, 10, 232, 25, ClassicLook::DialogFont(HeadingPixelSize));
    Label3 = MakeLabel(this, "Ver. " QUORVEL_VERSION_SHORT, 204, 40, 68, 25, ClassicLook::DialogFont(HeadingPixelSize));

    btVersion = new QPushButton(QStringLiteral("HC. &Version"), this);
    btVersion->setGeometry(314, 181, 75, 25);

    cbUpdateDB = new QCheckBox(QStringLiteral("Enforce database update"), this);
    cbUpdateDB->setGeometry(98, 106, 169, 17);
    cbUpdateDB->setChecked(true);
    cbUpdateDB->setToolTip(QStringLiteral("Check it if the last update failed"));

    cbAutoSelectCOMPort = new QCheckBox(QStringLiteral("Auto-detect COM Port"), this);
    cbAutoSelectCOMPort->setGeometry(98, 138, 131, 17);
    cbAutoSelectCOMPort->setChecked(true);

    lbCOMPort = MakeLabel(this, "COM Port", 258, 138, 46, 13);

    lbPoorPort = MakeLabel(this, Msg::PoorPort, 48, 162, 386, 13);
    QPalette red = lbPoorPort->palette();
    red.setColor(QPalette::WindowText, QColor(255, 0, 0));
    lbPoorPort->setPalette(red);
    lbPoorPort->hide(); // shown only while a slow adapter holds up an acknowledgement

    cbPort = new QComboBox(this);
    cbPort->setGeometry(310, 136, 79, 21);
    cbPort->setEditable(true);
    // The list is the fixed COM1..COM128; a typed name is used, not added to it.
    cbPort->setInsertPolicy(QComboBox::NoInsert);
    for (int n = 1; n <= PortCount; ++n)
        cbPort->addItem(QStringLiteral("COM%1").arg(n));
    cbPort->setCurrentIndex(0);
    cbPort->setEditText(QStringLiteral("COM1"));
    cbPort->setEnabled(false); // auto-detect is on

    // The names the loader's layout gives them: for tests, accessibility and debugging.
    lbPrompt->setObjectName(QStringLiteral("lbPrompt"));
    Label1->setObjectName(QStringLiteral("Label1"));
    ePGMFileName->setObjectName(QStringLiteral("ePGMFileName"));
    btSelectPGMFile->setObjectName(QStringLiteral("btSelectPGMFile"));
    btPGMLoad->setObjectName(QStringLiteral("btPGMLoad"));
    Label2->setObjectName(QStringLiteral("Label2"));
    Label3->setObjectName(QStringLiteral("Label3"));
    btVersion->setObjectName(QStringLiteral("btVersion"));
    cbUpdateDB->setObjectName(QStringLiteral("cbUpdateDB"));
    cbAutoSelectCOMPort->setObjectName(QStringLiteral("cbAutoSelectCOMPort"));
    lbCOMPort->setObjectName(QStringLiteral("lbCOMPort"));
    lbPoorPort->setObjectName(QStringLiteral("lbPoorPort"));
    cbPort->setObjectName(QStringLiteral("cbPort"));
    setObjectName(QStringLiteral("fUpdate"));

    // The status line is fitted to each text it shows (SetPrompt).
    QWidget* const captioned[] = {Label1,    Label2,    btSelectPGMFile, btPGMLoad,  Label3,    btVersion,
                                  cbUpdateDB, cbAutoSelectCOMPort, lbCOMPort, lbPoorPort, cbPort};
    for (QWidget* control : captioned)
        CaptionFit::Fit(*control);

    SetPromptColour(TPromptColour::ButtonFace);
    SetTabOrder();
}

void TQtUpdateWindow::SetTabOrder()
{
    QWidget* const order[] = {ePGMFileName, btSelectPGMFile, cbUpdateDB, cbAutoSelectCOMPort,
                              btPGMLoad,    btVersion,       cbPort};
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);
}
