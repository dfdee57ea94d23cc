// Every page at the window's minimum, its start size and a full-HD screen:
// no widget squeezed below what it needs, none on top of another, none cut
// off by its parent, and where there is spare width the page's main view
// takes it. With AXELON_LAYOUT_SHOTS=dir each page is saved there at each
// size as it is walked, for a person to look at.
#include "boxtestmain.h"
#include "logpage.h"
#include "motorcontrolpage.h"
#include "windowrig.h"

#include <QAbstractScrollArea>
#include <QComboBox>
#include <QLayout>
#include <QListWidget>
#include <QScrollArea>
#include <QSplitter>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QTest>

namespace {

bool showsText(const QWidget *w) {
    return qobject_cast<const QLabel *>(w) || qobject_cast<const QAbstractButton *>(w) ||
           qobject_cast<const QComboBox *>(w);
}

// What a layout may not go below: the explicit minimum where one is set,
// else the widget's own hint, unless its policy lets it ignore the hint. A
// widget showing text needs its hint whatever its minimum, unless the form
// fixes its size; for other widgets a maximum below the hint is the form's choice.
QSize needed(const QWidget *w) {
    const QSize hint = w->minimumSizeHint();
    const QSizePolicy policy = w->sizePolicy();
    QSize need(policy.horizontalPolicy() == QSizePolicy::Ignored ? 0 : hint.width(),
               policy.verticalPolicy() == QSizePolicy::Ignored ? 0 : hint.height());
    if (w->minimumWidth() > 0)
        need.setWidth(w->minimumWidth());
    // Wrapped text needs less height the wider it is laid out.
    if (w->layout() && w->layout()->hasHeightForWidth())
        need.setHeight(w->layout()->totalMinimumHeightForWidth(w->width()));
    if (w->minimumHeight() > 0)
        need.setHeight(w->minimumHeight());
    if (!showsText(w))
        return need.boundedTo(w->maximumSize());
    if (w->minimumWidth() != w->maximumWidth())
        need.setWidth(std::max(need.width(), hint.width()));
    return need;
}

// The widgets placed by a layout (or a splitter, or a tab page) under `root`,
// walked down to the leaves; a widget's own internals are not walked.
void collect(QWidget *root, QList<QWidget *> &out);

void collectLayout(QLayout *layout, QList<QWidget *> &out) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (QWidget *w = item->widget()) {
            if (w->isVisible()) {
                out << w;
                collect(w, out);
            }
        } else if (QLayout *inner = item->layout()) {
            collectLayout(inner, out);
        }
    }
}

void collect(QWidget *root, QList<QWidget *> &out) {
    if (auto *scroll = qobject_cast<QScrollArea *>(root)) {
        if (scroll->widget())
            collect(scroll->widget(), out);
    } else if (qobject_cast<QAbstractScrollArea *>(root)) {
        return; // text views, tables, lists: their insides are their own
    } else if (auto *tabs = qobject_cast<QTabWidget *>(root)) {
        if (tabs->currentWidget())
            collect(tabs->currentWidget(), out);
    } else if (auto *split = qobject_cast<QSplitter *>(root)) {
        for (int i = 0; i < split->count(); ++i) {
            if (split->widget(i)->isVisible()) {
                out << split->widget(i);
                collect(split->widget(i), out);
            }
        }
    } else if (root->layout()) {
        collectLayout(root->layout(), out);
    }
}

// The style draws a combo box's text into its edit field, cut at its end.
bool comboShowsItsText(QComboBox *combo) {
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    option.currentText = combo->currentText();
    const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                       QStyle::SC_ComboBoxEditField, combo);
    return combo->fontMetrics().horizontalAdvance(combo->currentText()) <= field.width();
}

QString describe(const QWidget *w) {
    QString text;
    if (auto *label = qobject_cast<const QLabel *>(w))
        text = label->text();
    else if (auto *button = qobject_cast<const QAbstractButton *>(w))
        text = button->text();
    return QStringLiteral("%1 '%2' \"%3\" at %4,%5 %6x%7")
        .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(), text.left(30))
        .arg(w->x())
        .arg(w->y())
        .arg(w->width())
        .arg(w->height());
}

// The faults of one shown area, one line each.
QStringList faults(QWidget *root) {
    QList<QWidget *> widgets;
    collect(root, widgets);
    QStringList found;
    for (QWidget *w : widgets) {
        const QSize need = needed(w);
        if (w->width() < need.width() || w->height() < need.height())
            found << QStringLiteral("squeezed below %1x%2: %3")
                         .arg(need.width())
                         .arg(need.height())
                         .arg(describe(w));
        auto *label = qobject_cast<QLabel *>(w);
        if (label && label->wordWrap() && !label->text().isEmpty() &&
            w->height() < label->heightForWidth(w->width()))
            found << QStringLiteral("wrapped text cut: %1").arg(describe(w));
        if (auto *combo = qobject_cast<QComboBox *>(w); combo && !comboShowsItsText(combo))
            found << QStringLiteral("combo box text cut: %1 \"%2\"")
                         .arg(describe(w), combo->currentText());
        // Inside a page only the page scrolls sideways: a column that does
        // hides its own content beside the rest of the page.
        auto *inner = qobject_cast<QScrollArea *>(w);
        if (inner && inner->objectName() != QLatin1String("pageScroll") && inner->widget() &&
            inner->widget()->width() > inner->viewport()->width())
            found << QStringLiteral("scrolls sideways inside the page: %1").arg(describe(w));
        if (!w->parentWidget()->rect().contains(w->geometry()))
            found << QStringLiteral("outside its parent: %1").arg(describe(w));
    }
    for (int i = 0; i < widgets.size(); ++i) {
        for (int j = i + 1; j < widgets.size(); ++j) {
            QWidget *a = widgets[i];
            QWidget *b = widgets[j];
            if (a->parentWidget() == b->parentWidget() && a->geometry().intersects(b->geometry()))
                found << QStringLiteral("overlap: %1 / %2").arg(describe(a), describe(b));
        }
    }
    return found;
}

void saveShot(QWidget &window, int row) {
    const QString dir = qEnvironmentVariable("AXELON_LAYOUT_SHOTS");
    if (!dir.isEmpty())
        window.grab().save(QStringLiteral("%1/page%2-%3x%4.png")
                               .arg(dir)
                               .arg(row)
                               .arg(window.width())
                               .arg(window.height()));
}

} // namespace

class TestPageLayout : public QObject {
    Q_OBJECT

private slots:
    void everyPageFits_data();
    void everyPageFits();
    void spareWidthGoesToTheMainView();

private:
    void showAt(MainWindow &window, QSize size);
};

void TestPageLayout::showAt(MainWindow &window, QSize size) {
    window.setMinimumSize(800, 500);
    window.resize(size);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(window.size(), size);
}

void TestPageLayout::everyPageFits_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("minimum 800x500") << QSize(800, 500);
    QTest::newRow("start 960x680") << QSize(960, 680);
    QTest::newRow("full HD 1920x1080") << QSize(1920, 1080);
}

void TestPageLayout::everyPageFits() {
    QFETCH(QSize, size);
    WindowRig rig(WindowRig::Peer::None, WindowRig::Shown::No);
    MainWindow &window = rig.window();
    showAt(window, size);
    if (QTest::currentTestFailed())
        return;
    MainWindowProbe &probe = rig.probe();
    probe.ui()->lblFps->setText(QStringLiteral("帧率: 9009 fps")); // a full 1 Mbit/s bus
    QStringList all;
    for (int row = 0; row < probe.ui()->navList->count(); ++row) {
        probe.ui()->navList->setCurrentRow(row);
        // Layouts settle through posted events; a real display adds its own.
        (void)QTest::qWaitFor([&] { return faults(window.centralWidget()).isEmpty(); }, 1000);
        saveShot(window, row);
        for (const QString &fault : faults(window.centralWidget())) {
            const QString line = QStringLiteral("page %1: %2").arg(row).arg(fault);
            // The top bar and sidebar are walked with every page: say each once.
            if (row == 0 || !all.contains(QStringLiteral("page 0: ") + fault))
                all << line;
        }
    }
    QVERIFY2(all.isEmpty(), qPrintable(all.join(QLatin1Char('\n'))));
}

void TestPageLayout::spareWidthGoesToTheMainView() {
    WindowRig rig(WindowRig::Peer::None, WindowRig::Shown::No);
    MainWindow &window = rig.window();
    showAt(window, QSize(1920, 1080));
    MainWindowProbe &probe = rig.probe();
    const struct {
        int row;
        QWidget *view;
    } views[] = {
        {5, probe.motorControlPage()->findChild<QWidget *>(QStringLiteral("realtimeChart"))},
        {1, probe.logPage()->findChild<QWidget *>(QStringLiteral("traceTable"))},
    };
    for (const auto &v : views) {
        QVERIFY(v.view);
        probe.ui()->navList->setCurrentRow(v.row);
        QCoreApplication::processEvents();
        const int pageWidth = probe.ui()->pageStack->width();
        QVERIFY2(v.view->width() > pageWidth * 6 / 10, qPrintable(QStringLiteral("%1: %2 of %3")
                                                                      .arg(v.view->objectName())
                                                                      .arg(v.view->width())
                                                                      .arg(pageWidth)));
    }
}

AXELON_BOX_TEST_MAIN(TestPageLayout)
#include "tst_pagelayout.moc"
