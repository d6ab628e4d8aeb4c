// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The main window as the user gets it: the form, its wiring to the canvas,
// keyboard focus, and what the canvas shows as the window changes size.
#include "canvasSettle.h"
#include "moxelCanvas.h"
#include "moxelFilter.h"
#include "moxelFilterWindow.h"
#include "screenSampling.h"
#include "syntheticPhoto.h"

#include <QCheckBox>
#include <QColorSpace>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QMetaEnum>
#include <QRegularExpression>
#include <QSlider>
#include <QStatusBar>
#include <QtTest>

#include <memory>

namespace {

// Compared with QFont::family(), which returns the family that was asked for and not the one the
// platform substituted, so the check holds on machines without this font.
const QString titleFamily = QStringLiteral("Trebuchet MS");

// The expected settings of one form object, keyed by property name. A few keys
// are not properties but read the same way: "font.family", "font.pointSize",
// "sizePolicy" (horizontal x vertical) and "margins" (of a layout).
class expect {
public:
    // A later call for the same key replaces the earlier value, and the chained calls below rely
    // on that: label("Edges") first stores left alignment, then alignment(Qt::AlignHCenter |
    // Qt::AlignBottom) overwrites it. Returning a reference lets a chain run on a temporary.
    expect& set(const char* key, const QVariant& value)
    {
        settings.insert(QLatin1String(key), value);
        return *this;
    }
    // Stored as text such as "Ignored x Fixed". settingOf builds its side with the same
    // policyText, so the two compare as plain strings and a mismatch reads clearly in the failure
    // message.
    expect& policy(QSizePolicy::Policy horizontal, QSizePolicy::Policy vertical)
    {
        return set("sizePolicy", policyText(horizontal, vertical));
    }
    expect& minimum(int width, int height) { return set("minimumSize", QSize(width, height)); }
    expect& maximum(int width, int height) { return set("maximumSize", QSize(width, height)); }
    // Sets shape and shadow together, so a second call in a chain replaces both. valueLabel
    // depends on this to turn the unframed look from label() into a box.
    expect& frame(QFrame::Shape shape, QFrame::Shadow shadow = QFrame::Raised)
    {
        return set("frameShape", QVariant::fromValue(shape)).set("frameShadow", QVariant::fromValue(shadow));
    }
    // The "font.family" key has a second use: formMatchesTable takes its presence as the sign that
    // the widget must have a font of its own. A row whose widget sets a font therefore has to go
    // through here.
    expect& font(int pointSize) { return set("font.family", titleFamily).set("font.pointSize", pointSize); }
    expect& titleFont() { return font(12); }
    expect& captionFont() { return font(10); }
    expect& text(const char* text) { return set("text", QString::fromUtf8(text)); }
    expect& textFormat(Qt::TextFormat format) { return set("textFormat", QVariant::fromValue(format)); }
    expect& alignment(Qt::Alignment alignment) { return set("alignment", QVariant::fromValue(alignment)); }
    // A label: no word wrap, and format and alignment at the toolkit's
    // defaults unless a later call changes them.
    expect& label(const char* caption)
    {
        return text(caption)
            .set("wordWrap", false)
            .frame(QFrame::NoFrame, QFrame::Plain)
            .textFormat(Qt::AutoText)
            .alignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    // label() has to come first, because it stores Qt::AutoText, which textFormat() then replaces.
    // In the opposite order the expectation would fall back to Qt::AutoText.
    expect& captionLabel(const char* caption) { return label(caption).captionFont().textFormat(Qt::RichText); }
    expect& valueLabel(const char* value) { return captionLabel(value).frame(QFrame::Box, QFrame::Plain); }
    // A slider: horizontal, page step 10 and tracking on (the toolkit's defaults).
    expect& slider(int minimum, int maximum, int singleStep, int value, QSlider::TickPosition ticks, int tickInterval)
    {
        // The values are only recorded here, not applied to a slider, so their order does not
        // matter and nothing is clamped to the range.
        return set("minimum", minimum)
            .set("maximum", maximum)
            .set("singleStep", singleStep)
            .set("value", value)
            .set("tickPosition", QVariant::fromValue(ticks))
            .set("tickInterval", tickInterval)
            .set("orientation", QVariant::fromValue(Qt::Horizontal))
            .set("pageStep", 10)
            .set("tracking", true);
    }
    // panelKeepsItsHeight repeats these numbers as plain figures: the 6 between the two frames and
    // 22 for the left and right margins together. Change them together.
    expect& layout() { return set("spacing", 6).set("margins", QVariant::fromValue(QMargins(11, 11, 11, 11))); }

    // Lets a chain stand directly in the settings field of a formRow. It returns a copy, so the
    // temporary expect object may go away at the end of the row.
    operator QVariantMap() const { return settings; }

    static QString policyText(QSizePolicy::Policy horizontal, QSizePolicy::Policy vertical)
    {
        // Reads the enumerator names from Qt's meta-object data, so QSizePolicy::Ignored with
        // QSizePolicy::Fixed becomes "Ignored x Fixed".
        const QMetaEnum names = QMetaEnum::fromType<QSizePolicy::Policy>();
        return QStringLiteral("%1 x %2").arg(QLatin1String(names.valueToKey(horizontal)),
                                             QLatin1String(names.valueToKey(vertical)));
    }

private:
    QVariantMap settings;
};

// One expected object. The name serves as the test row's tag and as the key for finding the
// object, so it must be unique. The class name must match exactly, not through a base class, and
// the placement must use the wording of placementOf.
struct formRow {
    const char* name;
    const char* className;
    const char* parent;
    const char* placement;
    QVariantMap settings;
};

// The form, object by object, in creation order (spacers apart: they have no
// name and are checked on their own).
const QList<formRow>& formTable()
{
    using P = QSizePolicy;
    // Built on the first call and shared by the tests that read it. The order of rows is itself
    // checked by objectsAreCreatedInTableOrder: a parent stands before its children, and siblings
    // stand in child-list order, which is why label_7 comes before label_8. An empty expect()
    // still has its class, parent, placement and default state checked.
    static const QList<formRow> table = {
        {"centralWidget", "QWidget", "moxelFilterWindow", "central widget", expect()},
        {"verticalLayout", "QVBoxLayout", "centralWidget", "layout of centralWidget", expect().layout()},
        {"frame", "QFrame", "centralWidget", "verticalLayout item 0",
         expect().policy(P::Ignored, P::Ignored).frame(QFrame::Box)},
        {"horizontalLayout_2", "QHBoxLayout", "frame", "layout of frame", expect().layout()},
        {"frame_2", "QFrame", "centralWidget", "verticalLayout item 1",
         expect().policy(P::Ignored, P::Fixed).set("minimumHeight", 200).frame(QFrame::Box)},
        {"gridLayout", "QGridLayout", "frame_2", "layout of frame_2", expect().layout()},
        {"label", "QLabel", "frame_2", "gridLayout row 0 column 0 span 1x2",
         expect()
             .label("Bilateral Filtering")
             .policy(P::Ignored, P::Fixed)
             .maximum(16777215, 20)
             .titleFont()
             .textFormat(Qt::RichText)
             .alignment(Qt::AlignHCenter | Qt::AlignBottom)},
        {"frame_3", "QFrame", "frame_2", "gridLayout row 1 column 0 span 1x1",
         expect().policy(P::Preferred, P::Preferred).frame(QFrame::Panel)},
        {"label_2", "QLabel", "frame_3", "at (0, 0) 101x21", expect().captionLabel("Distance Sigma:")},
        {"label_4", "QLabel", "frame_3", "at (100, 0) 21x21", expect().valueLabel("9")},
        {"distSigmaSlider", "QSlider", "frame_3", "at (0, 20) 121x21",
         expect().slider(3, 25, 2, 9, QSlider::TicksBelow, 2)},
        {"frame_4", "QFrame", "frame_2", "gridLayout row 1 column 1 span 1x1", expect().frame(QFrame::Panel)},
        {"label_3", "QLabel", "frame_4", "at (0, 0) 81x21", expect().captionLabel("Color Sigma:")},
        {"label_5", "QLabel", "frame_4", "at (80, 0) 31x21", expect().valueLabel("30")},
        {"colorSigmaSlider", "QSlider", "frame_4", "at (0, 20) 111x21",
         expect().slider(0, 150, 1, 30, QSlider::TicksBelow, 10)},
        {"label_6", "QLabel", "frame_2", "gridLayout row 2 column 0 span 1x1",
         expect()
             .label("Edges")
             .policy(P::Expanding, P::Fixed)
             .minimum(0, 20)
             .maximum(16777215, 25)
             .titleFont()
             .alignment(Qt::AlignHCenter | Qt::AlignBottom)},
        {"frame_5", "QFrame", "frame_2", "gridLayout row 3 column 0 span 1x1", expect().frame(QFrame::Panel)},
        {"label_7", "QLabel", "frame_5", "at (100, 0) 31x21", expect().valueLabel("80")},
        {"label_8", "QLabel", "frame_5", "at (0, 0) 101x21", expect().captionLabel("Edge Threshold:")},
        {"edgeThresholdSlider", "QSlider", "frame_5", "at (0, 20) 131x21",
         expect().slider(1, 500, 1, 80, QSlider::NoTicks, 2)},
        {"frame_6", "QFrame", "frame_2", "gridLayout row 2 column 1 span 1x1",
         expect().policy(P::Preferred, P::Fixed).minimum(0, 35).maximum(16777215, 40).frame(QFrame::StyledPanel)},
        {"horizontalLayout", "QHBoxLayout", "frame_6", "layout of frame_6", expect().layout()},
        {"checkBox", "QCheckBox", "frame_6", "horizontalLayout item 1",
         expect().text("Quantization").maximum(16777215, 20).titleFont().set("checked", true)},
        {"frame_7", "QFrame", "frame_2", "gridLayout row 3 column 1 span 1x1", expect().frame(QFrame::Panel)},
        {"label_9", "QLabel", "frame_7", "at (80, 0) 21x21", expect().valueLabel("12")},
        {"label_10", "QLabel", "frame_7", "at (0, 0) 71x21", expect().captionLabel("# of Levels:")},
        {"quantizeLevelsSlider", "QSlider", "frame_7", "at (0, 20) 101x21",
         expect().slider(1, 50, 1, 12, QSlider::NoTicks, 2)},
        {"menuBar", "QMenuBar", "moxelFilterWindow", "menu bar", expect()},
        {"statusBar", "QStatusBar", "moxelFilterWindow", "status bar", expect()},
    };
    return table;
}

// Where an object sits, in the words of the form table.
QString placementOf(QObject* object, QMainWindow* window)
{
    // Layouts are QObjects but not widgets, so they are handled before the widget cast. A nested
    // layout reports the same parentWidget() as the one around it; comparing with owner->layout()
    // tells the widget's own layout from one inside it.
    if (auto* layout = qobject_cast<QLayout*>(object)) {
        QWidget* owner = layout->parentWidget();
        return owner && owner->layout() == layout ? QStringLiteral("layout of ") + owner->objectName()
                                                  : QStringLiteral("nested layout");
    }
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return QStringLiteral("not a widget");
    // The central widget, menu bar and status bar are recognised before the general layout lookup,
    // because a QMainWindow has an internal layout of its own that would otherwise be asked about
    // them.
    if (widget == window->centralWidget())
        return QStringLiteral("central widget");
    // menuWidget() only reports what is there, whereas menuBar() would create a menu bar if the
    // window had none.
    if (widget == window->menuWidget())
        return QStringLiteral("menu bar");
    // QMainWindow::statusBar() creates a status bar when there is none. The findChild comparison
    // comes first and stops the evaluation in that case, so asking for a placement does not add an
    // object to the form under test.
    if (widget == window->findChild<QStatusBar*>() && widget == window->statusBar())
        return QStringLiteral("status bar");
    QLayout* layout = widget->parentWidget() ? widget->parentWidget()->layout() : nullptr;
    // The index is -1 both when the parent has no layout and when it has one that does not manage
    // this widget. Either way the widget was placed by hand, and its geometry is reported further
    // down.
    const int index = layout ? layout->indexOf(widget) : -1;
    if (index >= 0) {
        if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
            int row, column, rowSpan, columnSpan;
            // The position comes from the grid and not from pixels, so the result does not depend
            // on the window's size. A title across both columns gives "gridLayout row 0 column 0
            // span 1x2".
            grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
            return QStringLiteral("%1 row %2 column %3 span %4x%5")
                .arg(grid->objectName())
                .arg(row)
                .arg(column)
                .arg(rowSpan)
                .arg(columnSpan);
        }
        // Spacers count as items too: the checkbox is "horizontalLayout item 1" because a spacer
        // holds index 0.
        return QStringLiteral("%1 item %2").arg(layout->objectName()).arg(index);
    }
    // Relative to the parent widget, as in "at (0, 20) 121x21" for a slider below its caption.
    const QRect g = widget->geometry();
    return QStringLiteral("at (%1, %2) %3x%4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height());
}

// Reads the actual value behind a key of expect. The special keys are tried first and the rest go
// to the Qt property system. A key that does not apply to the object, or a misspelt property name,
// gives an invalid QVariant, which differs from the expected value and so fails the row instead of
// passing unnoticed.
QVariant settingOf(QObject* object, const QString& key)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (key == QLatin1String("font.family"))
        return widget ? QVariant(widget->font().family()) : QVariant();
    if (key == QLatin1String("font.pointSize"))
        return widget ? QVariant(widget->font().pointSize()) : QVariant();
    if (key == QLatin1String("sizePolicy")) {
        return widget ? QVariant(expect::policyText(widget->sizePolicy().horizontalPolicy(),
                                                    widget->sizePolicy().verticalPolicy()))
                      : QVariant();
    }
    if (key == QLatin1String("margins")) {
        auto* layout = qobject_cast<QLayout*>(object);
        return layout ? QVariant::fromValue(layout->contentsMargins()) : QVariant();
    }
    return object->property(key.toLatin1().constData());
}

// Goes through QDebug because that prints the type along with the value, including for enums,
// sizes and margins that QVariant::toString() would turn into an empty string. The temporary
// stream ends with the statement, so the text is complete when it is returned.
QString describe(const QVariant& value)
{
    QString text;
    QDebug(&text).nospace() << value;
    return text;
}

// Every object of the form that has a name, depth first through the child
// tree: the order in which they were created.
void collectNamed(QObject* parent, QStringList& names)
{
    // A name is added before its children are visited, so parents precede their contents. Objects
    // without a name are left out of the list but still searched, since named objects may sit
    // below them. The order is that of children(), which raise() and lower() on a widget also
    // change.
    for (QObject* child : parent->children()) {
        if (!child->objectName().isEmpty())
            names << child->objectName();
        collectNamed(child, names);
    }
}

} // namespace

// Each test works on its own window, held in the one member and replaced around every test
// function and data row. Qt Test calls the _data functions before init(), when the pointer is
// null, so they may fill tables but must not touch the window, child() or canvas().
class tst_window : public QObject {
    Q_OBJECT

    std::unique_ptr<moxelFilterWindow> window;

    // Searches the whole tree below the window by object name and type, and gives null if there is
    // no match. Several tests use the result unchecked, so renaming an object in the form makes
    // them crash rather than fail; formMatchesTable is the test that reports the name.
    template <typename T>
    T* child(const char* name) const
    {
        return window->findChild<T*>(QLatin1String(name));
    }
    // Found by type and not by name, so the lookup does not depend on what the form calls the
    // canvas.
    moxelCanvas* canvas() const { return window->findChild<moxelCanvas*>(); }

    // What the canvas should show of `result`: sampled at the canvas's size
    // in the screen's pixels, and marked with their ratio to its own.
    QImage shownOnCanvas(const QImage& result) const
    {
        // Rebuilds the expected picture from the result with the shared sampling functions. The
        // size is in screen pixels, so a canvas 400 wide at a ratio of 1.5 needs 600 columns; the
        // ratio is then attached so that the image still covers 400.
        QImage shown = sampledImage(result, sampledGrid(result.size(), canvas()->pixelSize()));
        shown.setDevicePixelRatio(canvas()->devicePixelRatio());
        return shown;
    }

    // Gives false if the window is not exposed within Qt's timeout, so callers wrap it in QVERIFY.
    // Tests that depend on layout, focus or painting start with it, because these are settled only
    // once the window is up.
    bool showWindow()
    {
        window->show();
        return QTest::qWaitForWindowExposed(window.get());
    }

    // Resizes the window (never below its minimum) and waits until the
    // platform has applied it; the layouts follow within the resize event.
    bool resizeWindow(QSize size)
    {
        window->resize(size);
        // A request below the minimum is raised to it, so waiting for the requested size would
        // time out. For 1200 x 300 the window's minimum height is above 300 (windowSizeAndTitle
        // asks for at least 320), and the target takes that height instead.
        const QSize target = size.expandedTo(window->minimumSize());
        return QTest::qWaitFor([&] { return window->size() == target; });
    }

private slots:
    // Runs before each data row as well as each function, so a slider moved in one row is back at
    // the form's value in the next.
    void init() { window = std::make_unique<moxelFilterWindow>(); }
    // Qt Test calls this after a failed check too, so a window left in an odd state by an early
    // return does not reach the next test.
    void cleanup() { window.reset(); }

    void formMatchesTable_data()
    {
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("parentName");
        QTest::addColumn<QString>("placement");
        QTest::addColumn<QVariantMap>("settings");
        for (const formRow& row : formTable()) {
            // The object name becomes the row's tag, and formMatchesTable reads it back through
            // QTest::currentDataTag(), so the tag must remain the bare name.
            QTest::newRow(row.name) << QString::fromLatin1(row.className) << QString::fromLatin1(row.parent)
                                    << QString::fromLatin1(row.placement) << row.settings;
        }
    }
    void formMatchesTable()
    {
        QFETCH(QString, className);
        QFETCH(QString, parentName);
        QFETCH(QString, placement);
        QFETCH(QVariantMap, settings);

        QObject* object = window->findChild<QObject*>(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(object);
        // className() gives the most derived class that has meta-object data, so replacing a
        // QLabel with a Q_OBJECT subclass fails here.
        QCOMPARE(QString::fromLatin1(object->metaObject()->className()), className);
        QVERIFY(object->parent());
        QCOMPARE(object->parent()->objectName(), parentName);
        // Applies to labels alone. The sliders are placed by hand as well, but they must match the
        // table to the pixel in the other branch.
        if (qobject_cast<QLabel*>(object) && placement.startsWith(QLatin1String("at ("))) {
            // Captions and values placed by hand grow, and values move
            // right, where the font in use needs it (captionsAndValuesFitTheirText).
            const QRegularExpression at(QStringLiteral("^at \\((\\d+), (\\d+)\\) (\\d+)x(\\d+)$"));
            // The pattern accepts no minus sign, so a label pushed to a negative position does not
            // match and fails the hasMatch() check.
            const QRegularExpressionMatch form = at.match(placement);
            const QRegularExpressionMatch actual = at.match(placementOf(object, window.get()));
            QVERIFY(form.hasMatch() && actual.hasMatch());
            // Captures 1 to 4 are x, y, width and height: "at (100, 0) 21x21" gives 100, 0, 21 and
            // 21.
            const auto number = [](const QRegularExpressionMatch& match, int index) { return match.captured(index).toInt(); };
            // The table's x and width are lower limits, while y and height are exact. For label_4,
            // "at (110, 0) 30x21" passes, but "at (95, 0) 21x21" and "at (100, 0) 21x24" do not.
            QVERIFY(number(actual, 1) >= number(form, 1));
            QCOMPARE(number(actual, 2), number(form, 2));
            QVERIFY(number(actual, 3) >= number(form, 3));
            QCOMPARE(number(actual, 4), number(form, 4));
        } else {
            QCOMPARE(placementOf(object, window.get()), placement);
        }
        for (auto setting = settings.cbegin(); setting != settings.cend(); ++setting) {
            const QVariant actual = settingOf(object, setting.key());
            // The first mismatch ends the row, so the message names the key with both values;
            // without it one would see only a failed comparison.
            QVERIFY2(actual == setting.value(),
                     qPrintable(QStringLiteral("%1: %2, expected %3")
                                    .arg(setting.key(), describe(actual), describe(setting.value()))));
        }
        // Everything the table does not list keeps the toolkit's default.
        if (auto* widget = qobject_cast<QWidget*>(object)) {
            QVERIFY(widget->isEnabled());
            // Qt sets this attribute when a widget is given a font of its own. The check works
            // both ways: a listed font must be set on the widget itself and not inherited, and a
            // font on a row that lists none is an error.
            QCOMPARE(widget->testAttribute(Qt::WA_SetFont), settings.contains(QStringLiteral("font.family")));
        }
    }

    void objectsAreCreatedInTableOrder()
    {
        QStringList expected;
        for (const formRow& row : formTable())
            expected << QString::fromLatin1(row.name);
        QStringList created;
        collectNamed(window.get(), created);
        // Drops names the table does not know, such as helper objects that Qt widgets create
        // inside themselves. A listed name that occurs twice stays in twice and fails the
        // comparison.
        created.removeIf([&](const QString& name) { return !expected.contains(name); });
        QCOMPARE(created, expected);
    }

    void checkBoxIsCentredBetweenSpacers()
    {
        auto* layout = child<QHBoxLayout>("horizontalLayout");
        QVERIFY(layout);
        QCOMPARE(layout->count(), 3);
        // Two equal Expanding spacers share the spare width evenly, and that is what centres the
        // checkbox between them.
        for (int index : {0, 2}) {
            QSpacerItem* spacer = layout->itemAt(index)->spacerItem();
            // spacerItem() is null for an item that holds a widget or a layout, so this must
            // precede the reads below.
            QVERIFY(spacer);
            QCOMPARE(spacer->sizeHint(), QSize(40, 10));
            QCOMPARE(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
            QCOMPARE(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
        }
        QLayoutItem* middle = layout->itemAt(1);
        QCOMPARE(middle->widget(), child<QCheckBox>("checkBox"));
        // No alignment and no stretch on the checkbox itself: centring is left to the spacers, and
        // a stretch factor here would take the spare width away from them.
        QCOMPARE(int(middle->alignment()), 0);
        QCOMPARE(layout->stretch(1), 0);
    }

    void canvasIsTheOnlyItemOfTheTopFrame()
    {
        auto* layout = child<QHBoxLayout>("horizontalLayout_2");
        QVERIFY(layout);
        QCOMPARE(layout->count(), 1);
        QCOMPARE(layout->itemAt(0)->widget(), canvas());
        QCOMPARE(canvas()->parentWidget(), child<QFrame>("frame"));
        // The two settings belong together: the role picks the colour, but the widget fills its
        // background with it only when autoFillBackground is on. paintWithoutPictureSaysHowToStart
        // counts on that fill.
        QCOMPARE(canvas()->backgroundRole(), QPalette::Shadow);
        QVERIFY(canvas()->autoFillBackground());
    }

    void windowSizeAndTitle()
    {
        QCOMPARE(window->objectName(), QStringLiteral("moxelFilterWindow"));
        QCOMPARE(window->windowTitle(), QStringLiteral("MoxelFilter by Ondravik"));
        QCOMPARE(window->size(), QSize(800, 800));
        // The size is compared before and after showing, because showing a window that has no
        // explicit size lets Qt choose one from its size hint.
        QVERIFY(showWindow());
        QCOMPARE(window->size(), QSize(800, 800));
        // 450 wide at least, more where the panel's text needs it; high
        // enough for a canvas (smallestWindowKeepsAPicture).
        QVERIFY(window->minimumWidth() >= 450);
        // A lower limit of 320: the canvas's 120 plus the panel's 200. Margins, menu bar and
        // status bar come on top, so the actual minimum may be larger.
        QVERIFY(window->minimumHeight() >= 120 + 200);
        QCOMPARE(window->centralWidget(), child<QWidget>("centralWidget"));
        QCOMPARE(window->menuWidget(), child<QMenuBar>("menuBar"));
        QCOMPARE(window->statusBar(), child<QStatusBar>("statusBar"));
    }

    void panelKeepsItsHeight_data()
    {
        QTest::addColumn<QSize>("windowSize");
        QTest::newRow("800 x 800") << QSize(800, 800);
        QTest::newRow("narrowest") << QSize(450, 600);
        // 300 is less than the window's minimum height, so resizeWindow settles at that minimum;
        // the row tests the shortest window at a large width.
        QTest::newRow("wide and short") << QSize(1200, 300);
    }
    void panelKeepsItsHeight()
    {
        QFETCH(QSize, windowSize);
        QVERIFY(showWindow());
        QVERIFY(resizeWindow(windowSize));
        auto* frame = child<QFrame>("frame");
        auto* panel = child<QFrame>("frame_2");
        QCOMPARE(panel->height(), 200);
        // The 6 is verticalLayout's spacing and the 22 its left and right margins of 11 each. In a
        // central widget 800 wide both frames must be 778 wide.
        QCOMPARE(frame->y() + frame->height() + 6, panel->y());
        QCOMPARE(frame->width(), panel->width());
        QCOMPARE(frame->width(), child<QWidget>("centralWidget")->width() - 22);
    }

    // Each value label shows every value its slider takes, even those the
    // canvas refuses.
    void valueLabelsFollowTheirSliders_data()
    {
        QTest::addColumn<QString>("sliderName");
        QTest::addColumn<QString>("labelName");
        QTest::newRow("distance sigma") << "distSigmaSlider" << "label_4";
        QTest::newRow("colour sigma") << "colorSigmaSlider" << "label_5";
        QTest::newRow("edge threshold") << "edgeThresholdSlider" << "label_7";
        QTest::newRow("levels") << "quantizeLevelsSlider" << "label_9";
    }
    void valueLabelsFollowTheirSliders()
    {
        QFETCH(QString, sliderName);
        QFETCH(QString, labelName);
        auto* slider = window->findChild<QSlider*>(sliderName);
        auto* label = window->findChild<QLabel*>(labelName);
        QVERIFY(slider && label);
        // Counting down from the maximum makes each setValue() a real change, since a slider emits
        // no signal when set to the value it has. The form starts below the maximum (9 of 25, for
        // example), so the first step counts as well.
        for (int value = slider->maximum(); value >= slider->minimum(); --value) {
            slider->setValue(value);
            QCOMPARE(label->text(), QString::number(value));
        }
    }

    void distanceSigmaStepsStayOdd()
    {
        auto* slider = child<QSlider>("distSigmaSlider");
        QVERIFY(showWindow());
        slider->setFocus();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        // Single steps of 2 and page steps of 10 keep an odd value odd, and both ends of the range
        // are odd, so clamping does too. From 9 the keys give 11, 21, 25 (31 clamped), 23, 13, 3,
        // 3 (-7 clamped), 3 and 25.
        for (Qt::Key key : {Qt::Key_Right, Qt::Key_PageUp, Qt::Key_PageUp, Qt::Key_Left, Qt::Key_PageDown,
                            Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_Home, Qt::Key_End}) {
            QTest::keyClick(slider, key);
            QCOMPARE(slider->value() % 2, 1);
            QCOMPARE(child<QLabel>("label_4")->text(), QString::number(slider->value()));
            // Holds only because the value is odd; the canvas would keep its former value for an
            // even one.
            QCOMPARE(canvas()->parameters().distSigma, slider->value());
        }
    }

    // Every control reaches its own canvas slot: the canvas stores the value
    // (the sigmas only when odd) before any picture is loaded.
    void controlsReachTheirCanvasSlot_data()
    {
        QTest::addColumn<QString>("controlName");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("stored");
        QTest::newRow("distance sigma 11") << "distSigmaSlider" << 11 << 11;
        // A refused value leaves the stored one alone, so the expected result is the starting
        // value of 9. The colour sigma likewise stays at its starting 30, which is even itself:
        // the rule applies to values sent to the slot.
        QTest::newRow("distance sigma 10 refused") << "distSigmaSlider" << 10 << 9;
        QTest::newRow("colour sigma 31") << "colorSigmaSlider" << 31 << 31;
        QTest::newRow("colour sigma 40 refused") << "colorSigmaSlider" << 40 << 30;
        QTest::newRow("colour sigma 0 refused") << "colorSigmaSlider" << 0 << 30;
        QTest::newRow("edge threshold") << "edgeThresholdSlider" << 120 << 120;
        QTest::newRow("levels") << "quantizeLevelsSlider" << 5 << 5;
    }
    void controlsReachTheirCanvasSlot()
    {
        QFETCH(QString, controlName);
        QFETCH(int, value);
        QFETCH(int, stored);
        auto* slider = window->findChild<QSlider*>(controlName);
        QVERIFY(slider);
        slider->setValue(value);

        // Starts from the default parameters and changes one field, then compares the whole
        // structure. A control wired to the wrong slot, or to two of them, therefore fails even if
        // its own field is right.
        filterParameters expected;
        if (controlName == QLatin1String("distSigmaSlider"))
            expected.distSigma = stored;
        else if (controlName == QLatin1String("colorSigmaSlider"))
            expected.colSigma = stored;
        else if (controlName == QLatin1String("edgeThresholdSlider"))
            expected.edgeThreshold = stored;
        else
            expected.quantizeLevels = stored;
        QVERIFY(canvas()->parameters() == expected);
    }

    // The checkbox reaches the canvas through its click only: a state set
    // from code is not a user's choice and is not sent.
    void checkBoxReachesCanvasByClickOnly()
    {
        auto* box = child<QCheckBox>("checkBox");
        // setChecked() emits toggled() but not clicked(). The canvas still quantizes afterwards,
        // which shows that the wiring hangs on clicked().
        box->setChecked(false);
        QVERIFY(canvas()->parameters().toQuantize);
        // Brings the box back in step with the canvas. Otherwise the click would check the box and
        // send true, the value the canvas has already, and the test could not see it arrive.
        box->setChecked(true);
        box->click();
        QVERIFY(!box->isChecked());
        QVERIFY(!canvas()->parameters().toQuantize);
        QVERIFY(showWindow());
        box->setFocus();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        // The space bar goes through the same clicked() signal as the mouse, so keyboard users
        // reach the canvas too.
        QTest::keyClick(box, Qt::Key_Space);
        QVERIFY(box->isChecked());
        QVERIFY(canvas()->parameters().toQuantize);
    }

    // The value label changes at once, the canvas once its pass has run:
    // every paint of the canvas from then on sees the new value.
    void labelIsUpdatedBeforeCanvasPaints_data()
    {
        QTest::addColumn<QString>("sliderName");
        QTest::addColumn<QString>("labelName");
        QTest::addColumn<int>("value");
        // The sigmas here must be odd, and every value must differ from the form's, or no pass
        // would run and the wait for a repaint would prove nothing.
        QTest::newRow("distance sigma") << "distSigmaSlider" << "label_4" << 5;
        QTest::newRow("colour sigma") << "colorSigmaSlider" << "label_5" << 61;
        QTest::newRow("edge threshold") << "edgeThresholdSlider" << "label_7" << 20;
        QTest::newRow("levels") << "quantizeLevelsSlider" << "label_9" << 3;
    }
    void labelIsUpdatedBeforeCanvasPaints()
    {
        QFETCH(QString, sliderName);
        QFETCH(QString, labelName);
        QFETCH(int, value);
        auto* slider = window->findChild<QSlider*>(sliderName);
        auto* label = window->findChild<QLabel*>(labelName);
        QVERIFY(showWindow());
        QVERIFY(showPicture(*canvas(), syntheticPhoto(120, 90)));
        // Delivers paints still pending from the first picture before the probe is installed; one
        // of those would otherwise be recorded as the first paint after the change.
        QCoreApplication::processEvents();
        const QImage before = canvas()->resultImage().copy();

        QStringList labelTextAtPaint;
        // Records the label's text at the moment of each paint. Returning false lets the event go
        // on to the canvas, so it paints as usual. If a check returns early, destroying the probe
        // also ends its filtering.
        struct paintProbe : QObject {
            std::function<void()> onPaint;
            bool eventFilter(QObject*, QEvent* event) override
            {
                if (event->type() == QEvent::Paint)
                    onPaint();
                return false;
            }
        } probe;
        probe.onPaint = [&] { labelTextAtPaint << label->text(); };
        canvas()->installEventFilter(&probe);
        slider->setValue(value);
        // Checked before events are processed again, so the label must have been updated within
        // setValue() itself.
        QCOMPARE(label->text(), QString::number(value));
        QVERIFY(settled(*canvas()));
        canvas()->removeEventFilter(&probe);

        QVERIFY2(!labelTextAtPaint.isEmpty(), "the canvas did not repaint with the new result");
        // The first paint is the critical one: had the canvas painted before the label changed,
        // the old number would be the first entry.
        QCOMPARE(labelTextAtPaint.first(), QString::number(value));
        QVERIFY(canvas()->resultImage() != before);
        QCOMPARE(canvas()->displayImage(), shownOnCanvas(canvas()->resultImage()));
    }

    void tabMovesThroughControlsInOrder()
    {
        QVERIFY(showWindow());
        child<QSlider>("distSigmaSlider")->setFocus();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        // Starts with the control after the focused one and ends where the walk began, so it also
        // proves that the tab chain closes with no other widget in between.
        const QStringList order = {"colorSigmaSlider", "edgeThresholdSlider", "checkBox", "quantizeLevelsSlider",
                                   "distSigmaSlider"};
        for (const QString& next : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget()->objectName(), next);
        }
        // The last name has the focus already, so the way back skips it and visits
        // quantizeLevelsSlider, checkBox, edgeThresholdSlider and colorSigmaSlider.
        for (auto name = order.crbegin() + 1; name != order.crend(); ++name) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
            QCOMPARE(QApplication::focusWidget()->objectName(), *name);
        }
    }

    // Before a picture is loaded the controls only store their values; the
    // first pass then runs with them.
    void controlsBeforeAPictureOnlyStoreValues()
    {
        QVERIFY(showWindow());
        // Taken before the controls move and compared afterwards, to show that they change nothing
        // visible while there is no picture.
        const QImage empty = canvas()->grab().toImage();

        child<QSlider>("distSigmaSlider")->setValue(5);
        child<QSlider>("colorSigmaSlider")->setValue(71);
        child<QSlider>("edgeThresholdSlider")->setValue(25);
        child<QCheckBox>("checkBox")->click();
        child<QSlider>("quantizeLevelsSlider")->setValue(4);
        QCoreApplication::processEvents();

        QVERIFY(!canvas()->hasImage());
        QVERIFY(canvas()->resultImage().isNull());
        QVERIFY(canvas()->displayImage().isNull());
        QCOMPARE(canvas()->grab().toImage(), empty);

        // In field order: distance sigma, colour sigma, edge threshold, quantization and levels.
        // Quantization is off because of the one click, yet the level count of 4 must be stored
        // all the same.
        const filterParameters stored{5, 71, 25, false, 4};
        QVERIFY(canvas()->parameters() == stored);

        const QImage photo = syntheticPhoto(97, 64);
        QVERIFY(showPicture(*canvas(), photo));
        // A filter run directly with the same parameters supplies the reference. The second
        // filter, with default parameters, guards the test: if both gave the same picture, a
        // canvas that ignored the stored values would pass.
        moxelFilter expected(stored);
        expected.setImage(photo);
        moxelFilter withDefaults;
        withDefaults.setImage(photo);
        QVERIFY2(expected.resultImage() != withDefaults.resultImage(), "the stored values must make a difference");
        QCOMPARE(canvas()->resultImage(), expected.resultImage());
    }

    // Before the first picture the canvas is its shadow colour but for a
    // line in its middle that says how to begin; the line goes with the
    // first picture (displayStretchesToCanvas).
    void paintWithoutPictureSaysHowToStart_data()
    {
        QTest::addColumn<QSize>("windowSize");
        QTest::newRow("800 x 800") << QSize(800, 800);
        QTest::newRow("narrow") << QSize(450, 700);
        QTest::newRow("wide") << QSize(1100, 500);
    }
    void paintWithoutPictureSaysHowToStart()
    {
        QFETCH(QSize, windowSize);
        QVERIFY(showWindow());
        QVERIFY(resizeWindow(windowSize));
        QVERIFY(!canvas()->size().isEmpty());
        QVERIFY(canvas()->displayImage().isNull());
        // In RGB32 pixel() returns full opacity, as QColor::rgb() does, so the two can be compared
        // as whole numbers.
        const QImage painted = canvas()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRgb shadow = canvas()->palette().color(QPalette::Shadow).rgb();
        // Grows into the bounding box of the pixels that are not background. It starts as a null
        // rectangle, which uniting ignores, so it stays empty if nothing was written.
        QRect written;
        for (int y = 0; y < painted.height(); ++y)
            for (int x = 0; x < painted.width(); ++x)
                if (painted.pixel(x, y) != shadow)
                    written |= QRect(x, y, 1, 1);
        QVERIFY(!written.isEmpty());
        // The limits are loose because the font differs between machines. On a canvas grabbed at
        // 400 pixels high, the text must be under 100 high with its centre within 50 of the
        // middle, and must not touch the left or right edge, where it would be cut off.
        QVERIFY(written.height() < painted.height() / 4);
        QVERIFY(std::abs(written.center().y() - painted.rect().center().y()) <= painted.height() / 8);
        QVERIFY(written.left() > 0 && written.right() < painted.width() - 1);
    }

    // The result is stretched to exactly the canvas's size, aspect ratio
    // ignored and without smoothing, and the canvas shows nothing else.
    void displayStretchesToCanvas_data()
    {
        QTest::addColumn<QSize>("windowSize");
        QTest::newRow("800 x 800") << QSize(800, 800);
        QTest::newRow("narrow and tall") << QSize(450, 900);
        QTest::newRow("wide and short") << QSize(1300, 420);
    }
    void displayStretchesToCanvas()
    {
        QFETCH(QSize, windowSize);
        QVERIFY(showWindow());
        // A square picture in windows of other shapes makes a kept aspect ratio show up. It is
        // loaded before the resize, so the display has to be sampled again from the result when
        // the canvas changes size.
        QVERIFY(showPicture(*canvas(), syntheticPhoto(64, 64)));
        QVERIFY(resizeWindow(windowSize));
        // In the screen's pixels: the canvas's size at 100 % display scaling,
        // 1.5 or 2 times it at 150 % or 200 % (QT_SCALE_FACTOR, as CTest
        // runs this test too).
        const QSize canvasSize = canvas()->pixelSize();
        // Each side is rounded to the nearest whole pixel: a width of 301 at a ratio of 1.5 is
        // 451.5 and becomes 452.
        QCOMPARE(canvasSize, (QSizeF(canvas()->size()) * canvas()->devicePixelRatio()).toSize());
        QVERIFY(!canvasSize.isEmpty());
        QCOMPARE(canvas()->displayImage().size(), canvasSize);
        QCOMPARE(canvas()->displayImage().devicePixelRatio(), canvas()->devicePixelRatio());
        QCOMPARE(canvas()->displayImage(), shownOnCanvas(canvas()->resultImage()));
        // Compares what is really painted, not just the stored image. The grab is converted
        // because QCOMPARE on images also requires equal formats.
        QCOMPARE(canvas()->grab().toImage().convertToFormat(QImage::Format_RGB888), canvas()->displayImage());
    }

    // A photo in another colour space (a phone's Display P3) keeps its values
    // and profile in the result, and is shown converted to sRGB, as a
    // colour-managed viewer shows it.
    void displayConvertsOtherColourSpacesToSrgb()
    {
        QVERIFY(showWindow());
        QImage photo = syntheticPhoto(64, 48);
        // setColorSpace() attaches the profile and leaves the pixel values as they are, so the
        // same numbers now mean other colours.
        photo.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
        QVERIFY(showPicture(*canvas(), photo));
        const QImage result = canvas()->resultImage();
        QCOMPARE(result.colorSpace(), QColorSpace(QColorSpace::DisplayP3));
        const QImage sampled = shownOnCanvas(result);
        // Makes sure the conversion matters for this photo. If it changed no pixel, the next
        // comparison would also pass for a canvas that ignores the profile.
        QVERIFY(canvas()->displayImage() != sampled);
        QCOMPARE(canvas()->displayImage(), sampled.convertedToColorSpace(QColorSpace(QColorSpace::SRgb)));
    }

    // Made as small as it goes, the window keeps a canvas of at least
    // 160 x 120 that shows the picture, the panel at its full height, and
    // every caption with its colon and its value in view.
    void smallestWindowKeepsAPicture()
    {
        QVERIFY(showWindow());
        QVERIFY(showPicture(*canvas(), syntheticPhoto(80, 60)));
        QVERIFY(window->minimumWidth() >= 450);
        window->resize(1, 1);
        // Qt raises the request of 1 x 1 to the window's minimum, and the platform may apply it
        // later, hence the retrying checks here and on the canvas.
        QTRY_COMPARE(window->size(), window->minimumSize());
        QTRY_VERIFY(canvas()->width() >= 160 && canvas()->height() >= 120);
        QCOMPARE(child<QFrame>("frame_2")->height(), 200);
        QCOMPARE(canvas()->displayImage().size(), canvas()->pixelSize());
        // The four frames whose captions, values and sliders are placed by hand: no layout keeps
        // these inside, so each must be compared with the frame's own rectangle. frame_6 has a
        // layout and is left out.
        for (const char* name : {"frame_3", "frame_4", "frame_5", "frame_7"}) {
            const auto* frame = child<QFrame>(name);
            for (const QWidget* control : frame->findChildren<QWidget*>())
                QVERIFY2(frame->rect().contains(control->geometry()),
                         qPrintable(control->objectName() + QStringLiteral(" sticks out of ") + QLatin1String(name)));
        }
    }

    // Whatever font the form gets ("Trebuchet MS" is seldom installed) and
    // at every display scaling, a caption shows its whole text, colon
    // included, and its value sits right of that text, wide enough for the
    // slider's widest value.
    void captionsAndValuesFitTheirText_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("slider");
        QTest::newRow("distance sigma") << "label_2" << "label_4" << "distSigmaSlider";
        QTest::newRow("colour sigma") << "label_3" << "label_5" << "colorSigmaSlider";
        QTest::newRow("edge threshold") << "label_8" << "label_7" << "edgeThresholdSlider";
        QTest::newRow("levels") << "label_10" << "label_9" << "quantizeLevelsSlider";
    }
    void captionsAndValuesFitTheirText()
    {
        QFETCH(QString, caption);
        QFETCH(QString, value);
        QFETCH(QString, slider);
        QVERIFY(showWindow());
        auto* captionLabel = window->findChild<QLabel*>(caption);
        auto* valueLabel = window->findChild<QLabel*>(value);
        auto* valueSlider = window->findChild<QSlider*>(slider);
        QVERIFY(captionLabel->text().endsWith(QLatin1Char(':')));
        QVERIFY(captionLabel->width() >= captionLabel->sizeHint().width());
        // Measured against the text's width and not the label's, because the boxes may overlap
        // slightly: the form puts label_2 at 0 with width 101 and label_4 at 100.
        QVERIFY(valueLabel->x() >= captionLabel->x() + captionLabel->sizeHint().width());
        // No layout manages the value labels, so their width must already suffice for the longest
        // number. The maximum has as many digits as the range needs, for example 500 for the edge
        // threshold.
        for (const int shown : {valueSlider->minimum(), valueSlider->maximum()}) {
            valueSlider->setValue(shown);
            QVERIFY2(valueLabel->width() >= valueLabel->sizeHint().width(), qPrintable(valueLabel->text()));
        }
    }

    // A canvas given no area at all copes, and shows the picture again
    // once it has room.
    void zeroSizeCanvasGivesNullDisplay()
    {
        QVERIFY(showWindow());
        QVERIFY(showPicture(*canvas(), syntheticPhoto(80, 60)));
        QVERIFY(!canvas()->displayImage().isNull());

        // As the window's own minimum no longer allows.
        canvas()->setMinimumSize(0, 0);
        // All three minimums have to go: the canvas's, its frame's and the window's. One left in
        // place would keep the canvas from reaching a height of 0.
        child<QFrame>("frame")->setMinimumSize(0, 0);
        window->setMinimumSize(450, 0);
        window->resize(450, 0);
        // Waits for the canvas rather than for the window's requested size, since the panel, the
        // margins and the bars still take up height when the canvas has none.
        QTRY_COMPARE(canvas()->height(), 0);
        QCOMPARE(child<QFrame>("frame_2")->height(), 200);
        QVERIFY(canvas()->displayImage().isNull());

        // A control change on the empty canvas still runs its pass.
        const QImage before = canvas()->resultImage().copy();
        // Moves the threshold away from the form's 80, so the result must change even though there
        // is nothing to display it on.
        child<QSlider>("edgeThresholdSlider")->setValue(30);
        QVERIFY(settled(*canvas()));
        QVERIFY(canvas()->resultImage() != before);
        QVERIFY(canvas()->displayImage().isNull());

        QVERIFY(resizeWindow(QSize(700, 700)));
        QVERIFY(!canvas()->size().isEmpty());
        QCOMPARE(canvas()->displayImage().size(), canvas()->pixelSize());
    }

    // A control change the filter cannot carry out must not escape the slot:
    // the canvas reports it and keeps its picture, result and values.
    void failedControlChangeIsReportedAndChangesNothing()
    {
        // A separate canvas, hiding the member function canvas() in this test. It stands outside
        // the form because the form's slider cannot go below 1.
        moxelCanvas canvas;
        canvas.resize(64, 48);
        QVERIFY(showPicture(canvas, syntheticPhoto(40, 30)));
        const QImage before = canvas.resultImage().copy();
        const filterParameters stored = canvas.parameters();
        // Must be listening before the slot is called, or the signal could be missed.
        QSignalSpy failures(&canvas, &moxelCanvas::filterFailed);

        // No slider can send 0 levels; the quantizer refuses it.
        QVERIFY(QMetaObject::invokeMethod(&canvas, "setQuantizeLevels", Q_ARG(int, 0)));

        // The failure may be reported after the slot has returned, hence the retrying comparison.
        // Waiting for the canvas to settle then ensures that the picture and values are compared
        // in their final state.
        QTRY_COMPARE(failures.count(), 1);
        QVERIFY(settled(canvas));
        QCOMPARE(failures.at(0).at(0).toString(), QStringLiteral("The picture could not be filtered."));
        QVERIFY(canvas.parameters() == stored);
        QCOMPARE(canvas.resultImage(), before);
    }
};

// Creates the QApplication that widgets need and runs the private slots as tests. The include
// after it brings in the meta-object code for the Q_OBJECT class, which has to be compiled here
// because the class is defined in a source file and not in a header.
QTEST_MAIN(tst_window)
#include "tst_window.moc"
