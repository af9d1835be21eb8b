// The settings page's state: the audio offset's range and steps, what is
// remembered from one run to the next, the page's keys, and the library
// folder opened in the file manager.
#include "env_guard.h"
#include "screens/settings_screen_state.h"
#include "settings_sandbox.h"
#include "utils/settings_store.h"
#include "utils/system_error.h"

#include <QDesktopServices>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <cerrno>
#include <climits>
#include <memory>

using namespace vexalo;

namespace {

// Stands for the system's file manager: records what it is asked to open.
class FileManager : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened.append(url); }
};

} // namespace

class TestSettingsScreen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void audioOffsetSteps_data();
    void audioOffsetSteps();
    void audioOffsetTexts_data();
    void audioOffsetTexts();
    void pageKeys_data();
    void pageKeys();
    void defaultsThenRememberedAcrossRuns();
    void openLibraryFolder_data();
    void openLibraryFolder();
    void contentServerShownAsInstalled();

private:
    // A new state over a store of its own, once the store has read the file.
    void renewState();

    QTemporaryDir m_home;
    EnvGuard m_env;
    FileManager m_fileManager;
    std::unique_ptr<SettingsStore> m_store;
    std::unique_ptr<SettingsScreenState> m_state;
};

void TestSettingsScreen::initTestCase()
{
    m_env.unset("USERPROFILE");
    m_env.set("HOME", m_home.path().toUtf8());
    m_env.set("VEXALO_CONTENT_BASE_URL", "https://127.0.0.1:8443/catalogue/");
    useTemporarySettings();
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_fileManager, "open");
}

void TestSettingsScreen::init()
{
    clearTemporarySettings();
    renewState();
    m_fileManager.opened.clear();
}

void TestSettingsScreen::cleanup()
{
    m_state.reset();
    m_store.reset();
}

void TestSettingsScreen::renewState()
{
    m_state.reset();
    m_store = std::make_unique<SettingsStore>();
    m_state = std::make_unique<SettingsScreenState>(m_store.get());
    QTRY_VERIFY(m_store->isLoaded());
}

// Whatever is asked for lands on a step of 10 ms (halves away from zero)
// within −500 to +500 ms; moves by steps stop at the ends.
void TestSettingsScreen::audioOffsetSteps_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("steps");
    QTest::addColumn<int>("offset");
    QTest::newRow("below the range") << 0 << -510 << 0 << -500;
    QTest::newRow("far below") << 0 << -100000 << 0 << -500;
    QTest::newRow("lowest") << 0 << -500 << 0 << -500;
    QTest::newRow("half step up") << 0 << 15 << 0 << 20;
    QTest::newRow("half step down") << 0 << -15 << 0 << -20;
    QTest::newRow("under half a step") << 0 << 14 << 0 << 10;
    QTest::newRow("on a step") << 0 << 120 << 0 << 120;
    QTest::newRow("above the range") << 0 << 505 << 0 << 500;
    QTest::newRow("step up") << 120 << 0 << 1 << 130;
    QTest::newRow("steps down through zero") << 20 << 0 << -5 << -30;
    QTest::newRow("step past the top") << 500 << 0 << 1 << 500;
    QTest::newRow("step past the bottom") << -500 << 0 << -1 << -500;
    // A value edited by hand in the settings file, or a huge step, is held
    // in range without overflowing on the way.
    QTest::newRow("the largest number") << 0 << INT_MAX << 0 << 500;
    QTest::newRow("the smallest number") << 0 << INT_MIN << 0 << -500;
    QTest::newRow("a huge step up") << 100 << 0 << INT_MAX / 2 << 500;
    QTest::newRow("a huge step down") << -100 << 0 << INT_MIN / 2 << -500;
}

void TestSettingsScreen::audioOffsetSteps()
{
    QFETCH(int, start);
    QFETCH(int, asked);
    QFETCH(int, steps);
    QFETCH(int, offset);
    m_state->setAudioOffset(start);
    QCOMPARE(m_state->audioOffset(), start);
    QSignalSpy changed(m_state.get(), &SettingsScreenState::audioOffsetChanged);
    if (steps != 0)
        m_state->changeAudioOffset(steps);
    else
        m_state->setAudioOffset(asked);
    QCOMPARE(m_state->audioOffset(), offset);
    QCOMPARE(changed.count(), offset == start ? 0 : 1);
    QCOMPARE(m_state->audioDelaySeconds(), offset / 1000.0);

    m_state->resetAudioOffset();
    QCOMPARE(m_state->audioOffset(), 0);
}

void TestSettingsScreen::audioOffsetTexts_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("meaning");
    QTest::newRow("later") << 120 << "+120 ms" << "Le son est retardé de 120 ms.";
    QTest::newRow("none") << 0 << "0 ms" << "Aucun décalage : le son est joué tel quel.";
    QTest::newRow("earlier") << -40 << QString(QChar(0x2212)) + "40 ms" << "Le son est avancé de 40 ms.";
}

void TestSettingsScreen::audioOffsetTexts()
{
    QFETCH(int, offset);
    QFETCH(QString, text);
    QFETCH(QString, meaning);
    m_state->setAudioOffset(offset);
    QCOMPARE(m_state->audioOffsetText(), text);
    QCOMPARE(m_state->audioOffsetMeaning(), meaning);
}

void TestSettingsScreen::pageKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("offset"); // from 100
    const int none = Qt::NoModifier;
    QTest::newRow("right") << int(Qt::Key_Right) << none << 110;
    QTest::newRow("up") << int(Qt::Key_Up) << none << 110;
    QTest::newRow("left") << int(Qt::Key_Left) << none << 90;
    QTest::newRow("down") << int(Qt::Key_Down) << none << 90;
    QTest::newRow("keypad left") << int(Qt::Key_Left) << int(Qt::KeypadModifier) << 90;
    QTest::newRow("ctrl+right is not the page's") << int(Qt::Key_Right) << int(Qt::ControlModifier) << 100;
    QTest::newRow("escape goes back, not here") << int(Qt::Key_Escape) << none << 100;
    QTest::newRow("space is the control's") << int(Qt::Key_Space) << none << 100;
}

void TestSettingsScreen::pageKeys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, offset);
    m_state->setAudioOffset(100);
    QCOMPARE(m_state->pressKey(key, modifiers), offset != 100);
    QCOMPARE(m_state->audioOffset(), offset);
}

void TestSettingsScreen::defaultsThenRememberedAcrossRuns()
{
    // A first run: no offset, even loudness on, the songs start without the guide.
    QCOMPARE(m_state->audioOffset(), 0);
    QVERIFY(m_state->evenLoudness());
    QVERIFY(!m_state->guideAtStart());

    QSignalSpy loudness(m_state.get(), &SettingsScreenState::evenLoudnessChanged);
    QSignalSpy guide(m_state.get(), &SettingsScreenState::guideAtStartChanged);
    m_state->setAudioOffset(-120);
    m_state->setEvenLoudness(false);
    m_state->setGuideAtStart(true);
    m_state->setEvenLoudness(false); // no change, no signal
    QCOMPARE(loudness.count(), 1);
    QCOMPARE(guide.count(), 1);

    // The next run reads them back; the values shown until then are told to change.
    SettingsStore::flush();
    m_state.reset();
    m_store = std::make_unique<SettingsStore>();
    m_state = std::make_unique<SettingsScreenState>(m_store.get());
    QSignalSpy offsetRead(m_state.get(), &SettingsScreenState::audioOffsetChanged);
    QTRY_VERIFY(m_store->isLoaded());
    QVERIFY(offsetRead.count() >= 1);
    QCOMPARE(m_state->audioOffset(), -120);
    QVERIFY(!m_state->evenLoudness());
    QVERIFY(m_state->guideAtStart());

    // Back to 0 is remembered too.
    m_state->resetAudioOffset();
    SettingsStore::flush();
    renewState();
    QCOMPARE(m_state->audioOffset(), 0);

    // A value put out of range in the file is held within it.
    m_store->setValue(QStringLiteral("audio/offsetMs"), 2000);
    QCOMPARE(m_state->audioOffset(), 500);
    m_store->setValue(QStringLiteral("audio/offsetMs"), INT_MAX);
    QCOMPARE(m_state->audioOffset(), 500);
    m_store->setValue(QStringLiteral("audio/offsetMs"), qint64(INT_MIN) - 1);
    QCOMPARE(m_state->audioOffset(), -500);
}

void TestSettingsScreen::openLibraryFolder_data()
{
    QTest::addColumn<QString>("layout"); // "folder", "none", "file"
    QTest::addColumn<int>("error");
    QTest::newRow("there") << "folder" << 0;
    QTest::newRow("missing") << "none" << ENOENT;
    QTest::newRow("a file in its place") << "file" << ENOTDIR;
}

void TestSettingsScreen::openLibraryFolder()
{
    QFETCH(QString, layout);
    QFETCH(int, error);
    const QString library = m_home.path() + "/Documents/VexaloKaraokeVideos";
    QDir(library).removeRecursively();
    QFile::remove(library);
    QVERIFY(QDir().mkpath(m_home.path() + "/Documents"));
    if (layout == "folder") {
        QVERIFY(QDir().mkpath(library));
    } else if (layout == "file") {
        QFile file(library);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    SettingsScreenState state(m_store.get());
    QCOMPARE(state.libraryFolder(), QDir::toNativeSeparators(library));
    QSignalSpy message(&state, &SettingsScreenState::folderMessageChanged);
    state.openLibraryFolder();
    if (error == 0) {
        QTRY_COMPARE(m_fileManager.opened.size(), 1);
        QCOMPARE(m_fileManager.opened.first(), QUrl::fromLocalFile(library));
        QCOMPARE(state.folderMessage(), QString());
    } else {
        QTRY_COMPARE(message.count(), 1);
        QCOMPARE(state.folderMessage(), "Impossible d'ouvrir le dossier : " + systemErrorText(error));
        QVERIFY(m_fileManager.opened.isEmpty());
    }
}

// The address in use: the installation's, or the environment's override.
void TestSettingsScreen::contentServerShownAsInstalled()
{
    QCOMPARE(m_state->contentServer(), "https://127.0.0.1:8443/catalogue");
}

QTEST_MAIN(TestSettingsScreen)
#include "tst_settings_screen.moc"
