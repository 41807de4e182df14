// The view over a resting editor's hidden web view: its fade curve, where presses go, the
// frost coming and going, and what it paints, driven with mouse events and a clock of the
// test's own. No display needed.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "editor/FrozenSnapshotView.h"
#include "editor/SleepNoticeCard.h"
#include "tests/native/ColourNear.h"

using namespace vornel::editor;

namespace
{
struct TestClock
{
    double seconds = 100.0;
    FrozenSnapshotView::Clock function()
    {
        return [this] { return seconds; };
    }
};

struct Press
{
    juce::Point<int> position;
    bool rightButton;
};

// Everything the view hands to the editor.
struct Calls
{
    int noticePresses = 0;
    std::vector<Press> forwardedPresses, forwardedReleases;
    std::vector<juce::Point<int>> forwardedDrags;

    void connect (FrozenSnapshotView& view)
    {
        view.onNoticePress = [this] { ++noticePresses; };
        view.onForwardPress = [this] (juce::Point<int> p, bool right) { forwardedPresses.push_back ({ p, right }); };
        view.onForwardDrag = [this] (juce::Point<int> p) { forwardedDrags.push_back (p); };
        view.onForwardRelease = [this] (juce::Point<int> p, bool right) { forwardedReleases.push_back ({ p, right }); };
    }
};

juce::MouseEvent mouseAt (FrozenSnapshotView& view, juce::Point<int> p, bool rightButton = false)
{
    const juce::ModifierKeys mods (rightButton ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::leftButtonModifier);
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(),
             p.toFloat(),
             mods,
             juce::MouseInputSource::defaultPressure,
             0.0f,
             0.0f,
             0.0f,
             0.0f,
             &view,
             &view,
             now,
             p.toFloat(),
             now,
             1,
             false };
}

juce::Image uniformImage (int w, int h, juce::Colour colour)
{
    juce::Image image (juce::Image::RGB, w, h, false);
    image.clear (image.getBounds(), colour);
    return image;
}

// A view of 400 × 300: its card spans (28, 121) to (372, 179).
struct ViewFixture
{
    TestClock clock;
    FrozenSnapshotView view { uniformImage (72, 54, juce::Colours::darkslategrey), false, clock.function() };
    Calls calls;

    ViewFixture()
    {
        view.setBounds (0, 0, 400, 300);
        view.setVisible (true);
        calls.connect (view);
    }

    void click (juce::Point<int> p, bool right = false)
    {
        view.mouseDown (mouseAt (view, p, right));
        view.mouseUp (mouseAt (view, p, right));
    }
};

constexpr juce::Point<int> onCard { 200, 150 };
constexpr juce::Point<int> offCard { 10, 20 };

} // namespace

TEST (FrozenSnapshotEasing, CurveTable)
{
    // cubic-bezier(0.22, 1, 0.36, 1). At t = ½ the curve's x is 3·¼·½·0.22 + 3·½·¼·0.36 + ⅛ =
    // 0.3425 and its y 3·¼·½ + 3·½·¼ + ⅛ = 0.875; at t = ¼, x = 3·(9/16)·¼·0.22 + 3·¾·(1/16)·0.36
    // + 1/64 = 0.1590625 and y = 3·(9/16)·¼ + 3·¾·(1/16) + 1/64 = 0.578125.
    struct Case
    {
        double progress, value;
    };
    const Case cases[] { { 0.0, 0.0 }, { 1.0, 1.0 }, { -0.5, 0.0 }, { 1.5, 1.0 }, { 0.3425, 0.875 }, { 0.1590625, 0.578125 } };
    for (const auto& c : cases)
        EXPECT_NEAR (cubicBezierEase (c.progress, 0.22, 1.0, 0.36, 1.0), c.value, 1e-9) << c.progress;

    // The straight curve is the identity.
    for (double x : { 0.1, 0.5, 0.77 })
        EXPECT_NEAR (cubicBezierEase (x, 0.25, 0.25, 0.75, 0.75), x, 1e-9);
}

TEST (FrozenSnapshotEasing, RisesSteadilyFromNothingToFull)
{
    double previous = 0.0;
    for (int i = 1; i <= 1000; ++i)
    {
        const double v = cubicBezierEase (i / 1000.0, 0.22, 1.0, 0.36, 1.0);
        ASSERT_GE (v, previous) << i;
        ASSERT_LE (v, 1.0) << i;
        previous = v;
    }

    // Over 0.26 s: nothing at the start, 0.875 at 0.3425 of the way (0.08905 s), full at the end.
    EXPECT_FLOAT_EQ (snapshotFadeOpacity (0.0), 0.0f);
    EXPECT_NEAR (snapshotFadeOpacity (0.3425 * 0.26), 0.875f, 1e-6f);
    EXPECT_FLOAT_EQ (snapshotFadeOpacity (0.26), 1.0f);
    EXPECT_FLOAT_EQ (snapshotFadeOpacity (5.0), 1.0f);
}

TEST (FrozenSnapshotView, PressOnTheCardWakesOnceAndStaysHere)
{
    ViewFixture f;
    f.view.mouseDown (mouseAt (f.view, onCard));
    f.view.mouseDrag (mouseAt (f.view, onCard + juce::Point<int> (5, 0)));
    f.view.mouseUp (mouseAt (f.view, onCard + juce::Point<int> (5, 0)));

    EXPECT_EQ (f.calls.noticePresses, 1);
    EXPECT_TRUE (f.calls.forwardedPresses.empty());
    EXPECT_TRUE (f.calls.forwardedDrags.empty());
    EXPECT_TRUE (f.calls.forwardedReleases.empty());
    EXPECT_FALSE (f.view.isNoticeVisible());

    // The wake is asked for once: the card is gone, so a later press there goes to the page.
    f.click (onCard);
    EXPECT_EQ (f.calls.noticePresses, 1);
    ASSERT_EQ (f.calls.forwardedPresses.size(), 1u);
    EXPECT_EQ (f.calls.forwardedPresses[0].position, onCard);
}

TEST (FrozenSnapshotView, PressElsewhereGoesToThePageWithItsDragsAndRelease)
{
    for (bool right : { false, true })
    {
        ViewFixture f;
        f.view.mouseDown (mouseAt (f.view, offCard, right));
        f.view.mouseDrag (mouseAt (f.view, { 15, 25 }, right));
        f.view.mouseDrag (mouseAt (f.view, onCard, right)); // across the card: still the page's
        f.view.mouseUp (mouseAt (f.view, { 30, 40 }, right));

        EXPECT_EQ (f.calls.noticePresses, 0) << right;
        ASSERT_EQ (f.calls.forwardedPresses.size(), 1u) << right;
        EXPECT_EQ (f.calls.forwardedPresses[0].position, offCard);
        EXPECT_EQ (f.calls.forwardedPresses[0].rightButton, right);
        EXPECT_EQ (f.calls.forwardedDrags, (std::vector<juce::Point<int>> { { 15, 25 }, onCard }));
        ASSERT_EQ (f.calls.forwardedReleases.size(), 1u) << right;
        EXPECT_EQ (f.calls.forwardedReleases[0].position, juce::Point<int> (30, 40));
        EXPECT_EQ (f.calls.forwardedReleases[0].rightButton, right);
        // The picture steps aside at once so that the page shows under the pointer.
        EXPECT_FALSE (f.view.isNoticeVisible());
        EXPECT_EQ (f.view.getAlpha(), 0.0f);
    }
}

TEST (FrozenSnapshotView, DragsAndReleasesOfNoForwardedPressStayHere)
{
    ViewFixture f;
    // No press at all.
    f.view.mouseDrag (mouseAt (f.view, offCard));
    f.view.mouseUp (mouseAt (f.view, offCard));
    // A press on the card, dragged off it.
    f.view.mouseDown (mouseAt (f.view, onCard));
    f.view.mouseDrag (mouseAt (f.view, offCard));
    f.view.mouseUp (mouseAt (f.view, offCard));

    EXPECT_EQ (f.calls.noticePresses, 1);
    EXPECT_TRUE (f.calls.forwardedPresses.empty());
    EXPECT_TRUE (f.calls.forwardedDrags.empty());
    EXPECT_TRUE (f.calls.forwardedReleases.empty());

    // After a forwarded sequence ends, stray drags go nowhere.
    f.click (offCard);
    f.view.mouseDrag (mouseAt (f.view, { 50, 50 }));
    EXPECT_TRUE (f.calls.forwardedDrags.empty());
    EXPECT_EQ (f.calls.forwardedReleases.size(), 1u);
}

TEST (FrozenSnapshotView, WithNoWakeToCallEveryPressGoesToThePage)
{
    ViewFixture f;
    f.view.onNoticePress = nullptr;
    f.click (onCard);
    ASSERT_EQ (f.calls.forwardedPresses.size(), 1u);
    EXPECT_EQ (f.calls.forwardedPresses[0].position, onCard);
    EXPECT_EQ (f.calls.forwardedReleases.size(), 1u);
}

TEST (FrozenSnapshotView, CallbacksMayDeleteTheView)
{
    // The editor takes the view away as it wakes; the view must not touch itself afterwards.
    {
        auto view = std::make_unique<FrozenSnapshotView> (uniformImage (8, 6, juce::Colours::grey));
        view->setBounds (0, 0, 400, 300);
        view->onNoticePress = [&view] { view.reset(); };
        view->mouseDown (mouseAt (*view, onCard));
        EXPECT_EQ (view, nullptr);
    }
    {
        auto view = std::make_unique<FrozenSnapshotView> (uniformImage (8, 6, juce::Colours::grey));
        view->setBounds (0, 0, 400, 300);
        view->onForwardPress = [&view] (juce::Point<int>, bool) { view.reset(); };
        view->mouseDown (mouseAt (*view, offCard));
        EXPECT_EQ (view, nullptr);
    }
    {
        auto view = std::make_unique<FrozenSnapshotView> (uniformImage (8, 6, juce::Colours::grey));
        view->setBounds (0, 0, 400, 300);
        view->onForwardPress = [] (juce::Point<int>, bool) {};
        view->onForwardRelease = [&view] (juce::Point<int>, bool) { view.reset(); };
        view->mouseDown (mouseAt (*view, offCard));
        auto up = mouseAt (*view, offCard);
        view->mouseUp (up);
        EXPECT_EQ (view, nullptr);
    }
}

TEST (FrozenSnapshotView, FrostComesAndGoes)
{
    ViewFixture f;
    EXPECT_FALSE (f.view.isFrostVisible());
    EXPECT_TRUE (f.view.isNoticeVisible());

    f.view.installFrostedImage ({}); // the render gave nothing: the snapshot stays as it is
    EXPECT_FALSE (f.view.isFrostVisible());

    f.view.installFrostedImage (uniformImage (72, 54, juce::Colours::black));
    EXPECT_TRUE (f.view.isFrostVisible());
    f.view.cancelFrostFade();
    EXPECT_FALSE (f.view.isFrostVisible());
    EXPECT_EQ (f.view.getFrostOpacity(), 0.0f);

    // A press takes the frost away with the card.
    f.view.installFrostedImage (uniformImage (72, 54, juce::Colours::black));
    f.view.mouseDown (mouseAt (f.view, onCard));
    EXPECT_FALSE (f.view.isFrostVisible());
    EXPECT_FALSE (f.view.isNoticeVisible());
}

TEST (FrozenSnapshotView, FadesFollowTheCurveAndThenStop)
{
    ViewFixture f;
    const double created = f.clock.seconds;
    EXPECT_TRUE (f.view.isFading());
    EXPECT_FLOAT_EQ (f.view.getNoticeOpacity(), 0.0f);

    f.clock.seconds = created + 0.3425 * snapshotFadeSeconds;
    EXPECT_NEAR (f.view.getNoticeOpacity(), 0.875f, 1e-5f);

    // The frost starts its own fade when it arrives.
    f.clock.seconds = created + 1.0;
    f.view.installFrostedImage (uniformImage (72, 54, juce::Colours::black));
    EXPECT_FLOAT_EQ (f.view.getNoticeOpacity(), 1.0f);
    EXPECT_FLOAT_EQ (f.view.getFrostOpacity(), 0.0f);
    EXPECT_TRUE (f.view.isFading());
    f.clock.seconds = created + 1.0 + 0.1590625 * snapshotFadeSeconds;
    EXPECT_NEAR (f.view.getFrostOpacity(), 0.578125f, 1e-5f);

    // Once both are in, the timer stops: nothing is drawn while nothing changes.
    f.clock.seconds = created + 1.0 + snapshotFadeSeconds;
    juce::MessageManager::getInstance()->runDispatchLoopUntil (120);
    EXPECT_FALSE (f.view.isFading());
    EXPECT_FLOAT_EQ (f.view.getFrostOpacity(), 1.0f);
}

TEST (FrozenSnapshotView, ReducedMotionShowsEverythingAtOnce)
{
    TestClock clock;
    FrozenSnapshotView view (uniformImage (8, 6, juce::Colours::grey), true, clock.function());
    EXPECT_FALSE (view.isFading());
    EXPECT_FLOAT_EQ (view.getNoticeOpacity(), 1.0f);
    view.installFrostedImage (uniformImage (8, 6, juce::Colours::black));
    EXPECT_FALSE (view.isFading());
    EXPECT_FLOAT_EQ (view.getFrostOpacity(), 1.0f);

    // Switched on during the fades, it ends them.
    FrozenSnapshotView later (uniformImage (8, 6, juce::Colours::grey), false, clock.function());
    later.installFrostedImage (uniformImage (8, 6, juce::Colours::black));
    EXPECT_TRUE (later.isFading());
    later.setReduceMotion (true);
    EXPECT_FALSE (later.isFading());
    EXPECT_FLOAT_EQ (later.getNoticeOpacity(), 1.0f);
    EXPECT_FLOAT_EQ (later.getFrostOpacity(), 1.0f);
}

TEST (FrozenSnapshotView, PaintsSnapshotThenFrostThenCard)
{
    // Snapshot (60, 90, 120), frost (200, 50, 50), both flat and smaller than the view: both are
    // stretched over the whole view.
    TestClock clock;
    FrozenSnapshotView view (uniformImage (72, 42, juce::Colour (60, 90, 120)), false, clock.function());
    view.setBounds (0, 0, 300, 200); // card (20, 71, 260, 58)
    const juce::Point<int> corner { 3, 196 }, cardPlain { 20 + 28, 71 + 29 };
    auto paint = [&view] { return view.createComponentSnapshot (view.getLocalBounds()); };

    // Just created: the picture alone, the card not yet faded in.
    auto image = paint();
    EXPECT_TRUE (vornel::test::colourNear (image.getPixelAt (corner.x, corner.y), 60, 90, 120, 0));
    EXPECT_TRUE (vornel::test::colourNear (image.getPixelAt (cardPlain.x, cardPlain.y), 60, 90, 120, 0));

    // Frost at 0.875 of the way in: 0.875 · (200, 50, 50) + 0.125 · (60, 90, 120) = (182.5, 55, 58.75).
    view.installFrostedImage (uniformImage (72, 42, juce::Colour (200, 50, 50)));
    clock.seconds += 0.3425 * snapshotFadeSeconds;
    image = paint();
    EXPECT_TRUE (vornel::test::colourNear (image.getPixelAt (corner.x, corner.y), 182, 55, 59));

    // All in: the frost, and over it the card: 0.92 · (11.0, 17.1, 25.0) + 0.08 · 0.8 · (200, 50,
    // 50) under its shadow = (22.9, 18.9, 26.2).
    clock.seconds += snapshotFadeSeconds;
    image = paint();
    EXPECT_TRUE (vornel::test::colourNear (image.getPixelAt (corner.x, corner.y), 200, 50, 50, 0));
    EXPECT_TRUE (vornel::test::colourNear (image.getPixelAt (cardPlain.x, cardPlain.y), 23, 19, 26));
}

TEST (FrozenSnapshotView, AccessibleAsAButtonThatWakes)
{
    ViewFixture f;
    const auto handler = f.view.createAccessibilityHandler();
    ASSERT_NE (handler, nullptr);
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::button);
    EXPECT_EQ (handler->getTitle(), "Vornel EQ stays active in the background");
    EXPECT_EQ (handler->getHelp(), "Audio processing and automation continue while visuals rest. Press to resume editing.");

    EXPECT_TRUE (handler->getActions().invoke (juce::AccessibilityActionType::press));
    EXPECT_TRUE (handler->getActions().invoke (juce::AccessibilityActionType::press));
    EXPECT_EQ (f.calls.noticePresses, 1);
    EXPECT_TRUE (f.calls.forwardedPresses.empty());
    EXPECT_FALSE (f.view.isNoticeVisible());

    // A hidden view wakes nothing.
    ViewFixture hidden;
    hidden.view.setVisible (false);
    hidden.view.createAccessibilityHandler()->getActions().invoke (juce::AccessibilityActionType::press);
    EXPECT_EQ (hidden.calls.noticePresses, 0);
}
