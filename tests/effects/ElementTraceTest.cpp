// Element trajectories checked against closed-form motion computed here: lines (back and forth,
// aimed, reversed), the ballistic arc and its landing time, orbits, spins, the chase through the
// targets, a child orbit round its parent's line, and the file form.
#include "effects/ElementTrace.h"
#include "EffectTestSupport.h"
#include "effects/EffectKeyFrame.h"
#include "game/Scene.h"

#include <tinyxml.h>

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace {

using D3D_Engine::_POINT3;
using effecttest::FakeEffectOwner;

constexpr double kPi = 3.14159265358979323846;
// Eight updates make one second. At speed 2 an element moves 0.25 in an update, and the step
// numbers expected in the tests follow from sums like this.
constexpr float kTraceDt = 0.125f;  // exact in binary: element times land on the grid

// Plays one element with a given trajectory and reads its position after each update. PlayTrace
// builds and starts the effect, Step advances it by one update and returns where the element is,
// and the inherited trace log tells in which update it stopped. The effect keeps a pointer to the
// fixture's owner, so moving the owner with PlaceOwner also affects an effect that is already
// playing.
class Trace : public effecttest::EffectTest {
protected:
    // One element bound to the owner's transform, its "TraceInfo" given as attributes and children.
    CEffect* PlayTrace(const std::string& traceXml, const std::vector<_POINT3>& targets = {},
                       const std::string& elementAttributes = "") {
        // Play time and duration are both -1, which leaves it to the trajectory to end the
        // element. A stop seen in the log can therefore be put down to the trajectory.
        const std::string xml = "<Effect><Frame><KeyFrame StartTime='0' DurationTime='-1'><Element PlayTime='-1' " +
                                elementAttributes + "><BindPoint Type='0' ID='-3'/>" + traceXml +
                                "</Element></KeyFrame></Frame></Effect>";
        std::unique_ptr<CEffect> prototype = effecttest::Parse(xml);
        if (!prototype)
            return nullptr;
        // Each call registers its prototype under a new id, so a test can play several effects one
        // after another. The member keeps the last id, with which a test can create another effect
        // from the same prototype.
        prototype->SetID(++id);
        manager->AddMetaEffect(prototype.release());
        CEffect* effect = manager->CreateEffect(id);
        // Owner, targets and log are set before Start, so they are already in place when the
        // element begins. Scale and launch values are set by the tests after this function returns
        // and still count from the first update.
        effect->SetOwner(&owner);
        effect->SetTargetPositions(targets);
        effect->SetTrace(&trace);
        effect->Start();
        effect->SetStarted();
        return effect;
    }
    // Returns null once the element has been taken out of its key frame, which happens in the
    // update after the one that stops it. A missing group or key frame throws instead, through
    // at().
    static CEffectElement* Element(CEffect* effect) {
        const auto& frames = effect->GetGroups().at(0)->GetKeyFrames();
        const auto& elements = frames.at(0)->GetElements();
        return elements.empty() ? nullptr : elements.at(0);
    }
    // Element position after one more update.
    _POINT3 Step(CEffect* effect) {
        // Exactly one update for each call, so the number of calls equals the step number in the
        // log. The position is the fourth row of the matrix, as Direct3D's row vectors have it.
        Run(effect, 1, kTraceDt);
        CEffectElement* element = Element(effect);
        if (!element)
            return _POINT3(NAN, NAN, NAN);
        const D3DXMATRIX& m = element->GetWorldMatrix();
        return _POINT3(m._41, m._42, m._43);
    }
    // Changes only the translation; any rotation or scale in the owner's transform stays.
    void PlaceOwner(float x, float y, float z) {
        owner.transform._41 = x;
        owner.transform._42 = y;
        owner.transform._43 = z;
    }

    FakeEffectOwner owner;
    int id = 0;
};

::testing::AssertionResult PointNear(const _POINT3& p, double x, double y, double z, double tolerance) {
    // The tolerance applies to each axis separately and includes its limit, so a tolerance of 0
    // demands exact equality. A NaN makes every comparison false, so the point that Step returns
    // for a missing element can't pass.
    if (std::fabs(p.x - x) <= tolerance && std::fabs(p.y - y) <= tolerance && std::fabs(p.z - z) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << p.x << ", " << p.y << ", " << p.z << ") is not (" << x << ", " << y
                                         << ", " << z << ")";
}
// A macro, so that a failure is reported at the line of the test and more text can be added with
// <<. The argument is used once only, which matters because callers pass Step(effect), and a
// second evaluation would advance the effect again.
#define EXPECT_POINT_NEAR(actual, x, y, z, tolerance) EXPECT_TRUE(PointNear((actual), (x), (y), (z), (tolerance)))

TEST_F(Trace, TheDefaultKindLeavesTheElementAtItsBaseScaledByTheEffect) {
    PlaceOwner(3, 4, 5);
    CEffect* effect = PlayTrace("<TraceInfo/>", {}, "Scale='1.5'");
    // Set after the start, yet expected in the first matrix read. Only the axes grow, to 1.5 * 2 =
    // 3; the position stays at the owner's.
    effect->SetScale(2.0f, 2.0f, 2.0f);
    for (int i = 0; i < 3; ++i)
        EXPECT_POINT_NEAR(Step(effect), 3, 4, 5, 1e-5);
    const D3DXMATRIX& m = Element(effect)->GetWorldMatrix();
    EXPECT_FLOAT_EQ(m._11, 3.0f);  // the element's scale times the effect's
    EXPECT_FLOAT_EQ(m._33, 3.0f);
}

// A line up the bind point's z axis at speed 2 over length 1: a triangle wave in z.
TEST_F(Trace, BackAndForthLinesTurnAndStopAfterTheirTurns) {
    struct Case {
        int times;
        float velocity;
        int stopStep;  // the update that stops the element (-1 never within the run)
    };
    // Each update covers 0.25, so one leg of length 1 takes 4 updates. A count of n allows n + 1
    // legs: 0 stops at update 4, 1 at 8 and 2 at 12, while -1 goes on through all 16. The negative
    // speed runs the same wave downwards.
    for (const Case c : {Case{0, 2.0f, 4}, Case{2, 2.0f, 12}, Case{-1, 2.0f, -1}, Case{1, -2.0f, 8}}) {
        SCOPED_TRACE(c.times);
        // The log is shared by all the rounds. Without clearing it and its step counter, When
        // would find the stop of an earlier round or count from the wrong start.
        trace.lines.clear();
        trace.step = 0;
        PlaceOwner(1, 2, 10);
        std::ostringstream xml;
        xml << "<TraceInfo Type='1' InitVelocity='" << c.velocity
            << "' MoveDistance='1' IsBackAndForth='1' BackForthTimes='" << c.times << "'/>";
        CEffect* effect = PlayTrace(xml.str());
        for (int step = 1; step <= 16; ++step) {
            const _POINT3 p = Step(effect);
            // The update that stops the element has already run by now, so the log has its entry.
            // Only the position check is left out.
            if (c.stopStep != -1 && step >= c.stopStep)
                break;
            const double t = step * kTraceDt;
            // One round trip is 2 units long. At step 6, t is 0.75 and the distance 1.5, so the
            // element is on its way back at 2 - 1.5 = 0.5.
            const double phase = std::fmod(2.0 * t, 2.0);  // distance along the wave
            const double offset = phase <= 1.0 ? phase : 2.0 - phase;
            EXPECT_POINT_NEAR(p, 1, 2, 10 + (c.velocity < 0 ? -offset : offset), 1e-4) << "step " << step;
        }
        const int stopped = trace.When("element 0.0.0 (base) stopped");
        EXPECT_EQ(stopped, c.stopStep) << trace.Dump();
    }
}

TEST_F(Trace, AnAimedLineNeverTurnsAndStopsOnItsTarget) {
    CEffect* effect =
        PlayTrace("<TraceInfo Type='1' InitVelocity='2' IsUseTargetPoint='1' IsBackAndForth='1'/>", {_POINT3(3, 4, 0)});
    // The target is 5 away, so the direction is (0.6, 0.8, 0), and at 0.25 an update the line
    // arrives in update 20. The back-and-forth flag is set to show that it has no effect when a
    // target is given.
    for (int step = 1; step < 20; ++step) {
        const double s = 2.0 * step * kTraceDt;
        EXPECT_POINT_NEAR(Step(effect), 0.6 * s, 0.8 * s, 0, 1e-4);
    }
    EXPECT_POINT_NEAR(Step(effect), 3, 4, 0, 1e-5);  // on the target, not beyond it
    EXPECT_EQ(trace.When("element 0.0.0 (base) stopped"), 20) << trace.Dump();
    // The stopped element is still there to be read in its last update; this further one removes
    // it, and Element returns null.
    Step(effect);
    EXPECT_EQ(Element(effect), nullptr);
}

TEST_F(Trace, ALineTakesTheLaunchSpeedAndItsAcceleration) {
    CEffect* effect = PlayTrace("<TraceInfo Type='1' InitVelocity='1' Acceleration='2' MoveDistance='100'/>");
    // The third value, 4, takes the place of InitVelocity 1. With acceleration 2 the distance is
    // 4t + t * t, which is 5 after the eighth update, far short of MoveDistance.
    effect->SetLaunchValues(0.0f, -1.0f, 4.0f);
    for (int step = 1; step <= 8; ++step) {
        const double t = step * kTraceDt;
        EXPECT_POINT_NEAR(Step(effect), 0, 0, 4.0 * t + t * t, 1e-4);
    }
}

// A 45 degree arc to a target at the same height: the parabola of speed sqrt(g h).
TEST_F(Trace, AnArcFliesTheBallisticParabolaAndLandsOnItsTarget) {
    struct Case {
        float angle;
        _POINT3 target;
    };
    for (const Case c :
         {Case{45.0f, _POINT3(8, 0, 0)}, Case{30.0f, _POINT3(3, -4, 2)}, Case{20.0f, _POINT3(0, 6, -3)}}) {
        SCOPED_TRACE(c.angle);
        trace.lines.clear();
        trace.step = 0;
        // The trajectory's Acceleration acts as gravity for this kind, so the same number goes
        // into the XML and into the formulas.
        const double g = 9.8;
        std::ostringstream xml;
        xml << "<TraceInfo Type='2' InitAngle='" << c.angle << "' Acceleration='" << g << "' IsDirFollowTrace='1'/>";
        CEffect* effect = PlayTrace(xml.str(), {c.target});
        // Independent: launch angle above the line of sight, speed that passes through the target.
        const double h = std::hypot(c.target.x, c.target.y), dz = c.target.z;
        // InitAngle is measured from the line of sight, not from the horizontal. For the target
        // (3, -4, 2), h is 5 and the line of sight rises by atan(2 / 5), about 21.8 degrees, so
        // the launch is at about 51.8.
        const double theta = c.angle * kPi / 180.0 + std::atan2(dz, h);
        // Solves dz = h * tan(theta) - g * h * h / (2 * v * v * cos(theta)^2) for v. In the first
        // case this gives sqrt(9.8 * 8), about 8.85, a horizontal speed of about 6.26 and a
        // landing after about 1.28 seconds.
        const double v = std::sqrt(g * h * h / (2.0 * std::cos(theta) * std::cos(theta) * (h * std::tan(theta) - dz)));
        const double landing = h / (v * std::cos(theta));
        const float from[3] = {0, 0, 0}, to[3] = {c.target.x, c.target.y, c.target.z};
        // The flight time is worked out from the two points alone, before the element has moved.
        // The effect holds just this element, so its maximum has to be the same.
        EXPECT_NEAR(Element(effect)->GetTraceTime(from, to), landing, 1e-3);
        EXPECT_NEAR(effect->GetMaxTraceTime(from, to), landing, 1e-3);
        int step = 1;
        // Ends at the first update that reaches the landing time. In the first case 1.28 / 0.125
        // is about 10.2, so ten positions are checked and the stop is expected in update 11.
        for (; step * kTraceDt < landing; ++step) {
            const double t = step * kTraceDt, across = v * std::cos(theta) * t;
            const _POINT3 p = Step(effect);
            EXPECT_POINT_NEAR(p, across * c.target.x / h, across * c.target.y / h,
                              v * std::sin(theta) * t - 0.5 * g * t * t, 2e-3)
                << "step " << step;
            // Travelling along the parabola's tangent.
            const _POINT3 d = Element(effect)->GetTrace()->GetDirection();
            // The slope of the path is vertical speed over horizontal speed, (v * sin(theta) - g *
            // t) / (v * cos(theta)), which is the expression used here.
            EXPECT_NEAR(std::atan2(d.z, std::hypot(d.x, d.y)),
                        std::atan(std::tan(theta) - g * t / (v * std::cos(theta))), 2e-3);
        }
        Step(effect);
        EXPECT_EQ(trace.When("element 0.0.0 (base) stopped"), step) << trace.Dump();
    }
}

TEST_F(Trace, AnArcWithoutGravityStaysAtItsStartAndIsNeverANumberOfNothing) {
    // The launch speed grows with the square root of gravity, so without gravity it is zero. The
    // element has to hang at its start, hence the tolerance of 0 below.
    CEffect* effect = PlayTrace("<TraceInfo Type='2' InitAngle='30'/>", {_POINT3(5, 0, 0)});
    for (int step = 0; step < 5; ++step)
        EXPECT_POINT_NEAR(Step(effect), 0, 0, 0, 0);
    const D3DXMATRIX& m = Element(effect)->GetWorldMatrix();
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(std::isfinite(m.m[i / 4][i % 4]));
    const _POINT3 d = Element(effect)->GetTrace()->GetDirection();
    EXPECT_NEAR(std::atan2(d.z, d.x) * 180.0 / kPi, 30.0, 1e-2);  // pointing along its launch
    const float from[3] = {0, 0, 0}, to[3] = {5, 0, 0};
    // With no speed the target isn't reached, and the time is reported as -1 rather than as the
    // result of a division by zero.
    EXPECT_FLOAT_EQ(Element(effect)->GetTraceTime(from, to), -1.0f);
    EXPECT_EQ(trace.When("element 0.0.0 (base) stopped"), -1);
}

TEST_F(Trace, OrbitsCircleTheBindPointFromTheFacingDirection) {
    for (int direction : {1, 0}) {
        SCOPED_TRACE(direction);
        PlaceOwner(2, 3, 1);
        std::ostringstream xml;
        xml << "<TraceInfo Type='3' Radius='2' AngularRate='40' HOffset='0.5' InitAngle='10' RotationDir='" << direction
            << "'/>";
        CEffect* effect = PlayTrace(xml.str());
        for (int step = 1; step <= 12; ++step) {
            const double t = step * kTraceDt, swept = std::fmod(40.0 * t, 360.0);
            // Direction 0 sweeps the other way, but the 10 degrees of InitAngle are added in both
            // cases. At step 12 the sweep is 60 degrees, giving 70 for direction 1 and 310 for
            // direction 0.
            const double phi = ((direction ? swept : 360.0 - swept) + 10.0) * kPi / 180.0;
            // The facing direction (0, -1, 0) turned by phi about z.
            EXPECT_POINT_NEAR(Step(effect), 2 + 2 * std::sin(phi), 3 - 2 * std::cos(phi), 1.5, 1e-3) << step;
        }
    }
}

TEST_F(Trace, ASpinTurnsInPlaceAboveItsBindPoint) {
    PlaceOwner(-1, 4, 2);
    CEffect* effect = PlayTrace("<TraceInfo Type='4' AngularRate='90' HOffset='2' RotationDir='1'/>");
    for (int step = 1; step <= 6; ++step) {
        // With row vectors, a turn by phi about z puts cos(phi) and sin(phi) in the first row,
        // which the checks below read. HOffset lifts the element from 2 to 4, and its position
        // doesn't change with the turn.
        const double phi = 90.0 * step * kTraceDt * kPi / 180.0;
        EXPECT_POINT_NEAR(Step(effect), -1, 4, 4, 1e-4);
        const D3DXMATRIX& m = Element(effect)->GetWorldMatrix();
        EXPECT_NEAR(m._11, std::cos(phi), 1e-4);
        EXPECT_NEAR(m._12, std::sin(phi), 1e-4);
        EXPECT_NEAR(m._33, 1.0, 1e-4);
    }
}

TEST_F(Trace, AChaseVisitsEachTargetThenReturnsAndStartsAgain) {
    CEffect* effect =
        PlayTrace("<TraceInfo Type='5' InitVelocity='4' IsBackAndForth='1'/>", {_POINT3(1, 0, 0), _POINT3(1, 1, 0)});
    // Steps of 0.5: two to target 0, two to target 1, three back to the base, then target 0.
    const _POINT3 expected[] = {
        {0.5f, 0, 0}, {1, 0, 0},    {1, 0.5f, 0}, {1, 1, 0}, {0.646447f, 0.646447f, 0}, {0.292893f, 0.292893f, 0},
        {0, 0, 0},    {0.5f, 0, 0}, {1, 0, 0}};
    // The way back from (1, 1, 0) is about 1.414 long, so a step of 0.5 takes 0.353553 off each
    // axis. The third step has only about 0.414 left to go and ends exactly on the base; the
    // remainder isn't carried into the next leg, which starts with a full 0.5.
    for (const _POINT3& e : expected)
        EXPECT_POINT_NEAR(Step(effect), e.x, e.y, e.z, 1e-4);
    // The count goes up once for a full round through the targets and back, not once for each
    // target.
    EXPECT_EQ(Element(effect)->GetTrace()->GetTurnCount(), 1);
}

TEST_F(Trace, AChaseWithoutTurnsStopsAfterItsLastTarget) {
    CEffect* effect = PlayTrace("<TraceInfo Type='5' InitVelocity='4'/>", {_POINT3(0, 1, 0)});
    EXPECT_POINT_NEAR(Step(effect), 0, 0.5, 0, 1e-5);
    EXPECT_POINT_NEAR(Step(effect), 0, 1, 0, 1e-5);
    // The second update reaches the target, and the stop comes only in the third. An aimed line
    // differs: it stops in the very update that arrives.
    Step(effect);
    EXPECT_EQ(trace.When("element 0.0.0 (base) stopped"), 3) << trace.Dump();
    const float from[3] = {0, 0, 0}, to[3] = {0, 8, 0};
    // Made without an effect, since the travel time needs only the kind, the speeds and the two
    // points.
    CElementTrace chase(nullptr);
    chase.m_iType = CElementTrace::Chase;
    chase.m_fInitVelocity = 2.0f;
    EXPECT_FLOAT_EQ(chase.GetTraceTime(from, to), 4.0f);  // no acceleration: distance over speed
    chase.m_fAcceleration = 1.0f;
    // Solves 8 = 2t + t * t / 2, which gives t = sqrt(20) - 2, about 2.47.
    EXPECT_NEAR(chase.GetTraceTime(from, to), 2.0 * std::sqrt(5.0) * 1.0 - 2.0, 1e-5);
    // Slowing by 1 from speed 2, the chase comes to rest after 2 * 2 / (2 * 1) = 2 units. The
    // target is 8 away, so the answer is -1.
    chase.m_fAcceleration = -1.0f;
    EXPECT_FLOAT_EQ(chase.GetTraceTime(from, to), -1.0f);  // halts after 2 units
}

// A bone line re-reads its start and direction from the bind point every update (a following
// element recomputes the bind point each update).
TEST_F(Trace, ABoneLineGoesOutAndBackAlongItsMovingBindPoint) {
    CEffect* effect =
        PlayTrace("<TraceInfo Type='1' IsChangeDirByBone='1' InitVelocity='2' MoveDistance='1' IsBackAndForth='1' "
                  "BackForthTimes='1'/>",
                  {}, "FollowFlag='1'");
    // The turn takes an update of its own: the line arrives at 1 in update 4 and is still there in
    // update 5. The same happens at the bottom, reached in update 9, with the stop in update 10.
    const double heights[] = {0.25, 0.5, 0.75, 1, 1, 0.75, 0.5, 0.25, 0, 0};
    for (int step = 1; step <= 10; ++step) {
        if (step == 6)
            PlaceOwner(3, 0, 0);  // the bind point moves: the line goes with it
        const double x = step >= 6 ? 3.0 : 0.0;
        EXPECT_POINT_NEAR(Step(effect), x, 0, heights[step - 1], 1e-5) << step;
    }
    EXPECT_EQ(trace.When("element 0.0.0 (base) stopped"), 10) << trace.Dump();
    // Both ends count as turns, the far one and the return to the start, so a single trip out and
    // back gives 2.
    EXPECT_EQ(Element(effect)->GetTrace()->GetTurnCount(), 2);
}

// Ground rising along x: height x / 2.
class SlopeScene : public IScene {
public:
    // Both height queries describe the same slope, so the expected positions don't depend on which
    // of them a trajectory asks.
    float GetTerrainHeight(float x, float) override { return x * 0.5f; }
    float GetHeight(const _POINT3& p) override { return p.x * 0.5f; }
};

TEST_F(Trace, LinesAndChasesOnTheGroundKeepToItsHeight) {
    SlopeScene scene;
    owner.scene = &scene;
    CEffect* line = PlayTrace("<TraceInfo Type='1' InitVelocity='4' IsUseTargetPoint='1' IsAttachToGround='1'/>",
                              {_POINT3(8, 0, 0)});
    // The horizontal step stays 0.5 although the ground rises; the height is set from the ground
    // and doesn't shorten the advance. After four updates x is 2 and the height 1.
    for (int step = 1; step <= 4; ++step)
        EXPECT_POINT_NEAR(Step(line), 0.5 * step, 0, 0.25 * step, 1e-5);
    // This path runs along y at x = 0, where the ground is at height 0. The target's own height of
    // 3 must neither lift the element nor slow it.
    CEffect* chase = PlayTrace("<TraceInfo Type='5' InitVelocity='4' IsAttachToGround='1'/>", {_POINT3(0, 8, 3)});
    for (int step = 1; step <= 4; ++step)
        EXPECT_POINT_NEAR(Step(chase), 0, 0.5 * step, 0, 1e-5);
    // The scene is a local that ends with this function, while the owner belongs to the fixture
    // and outlives it, so the pointer is cleared first.
    owner.scene = nullptr;
}

TEST_F(Trace, AttachingToTheGroundWithoutASceneStopsTheElement) {
    CEffect* effect = PlayTrace("<TraceInfo Type='1' IsAttachToGround='1'/>");
    // The very first update has to end the element, since there is no ground to take a height
    // from.
    Step(effect);
    EXPECT_EQ(trace.When("element 0.0.0 (base) stopped"), 1) << trace.Dump();
}

// A child orbit round its parent's line: it circles the line's direction of travel at its radius.
TEST_F(Trace, AChildOrbitCirclesItsParentsDirectionOfTravel) {
    CEffect* effect = PlayTrace("<TraceInfo Type='1' InitVelocity='2' IsUseTargetPoint='1'>"
                                "<TraceInfo Type='3' Radius='0.5' AngularRate='60' RotationDir='1'/></TraceInfo>",
                                {_POINT3(10, 0, 0)});
    for (int step = 1; step <= 10; ++step) {
        // At step 10, t is 1.25: the parent has moved 2.5 along x and the child has turned 75
        // degrees around that moving point.
        const double t = step * kTraceDt, phi = 60.0 * t * kPi / 180.0;
        // The facing direction (0, -1, 0) turned by phi about x.
        EXPECT_POINT_NEAR(Step(effect), 2.0 * t, -0.5 * std::cos(phi), -0.5 * std::sin(phi), 1e-3) << step;
    }
    const CElementTrace* child = Element(effect)->GetTrace()->GetChild();
    ASSERT_NE(child, nullptr);
    // The file gives the child no axis. It comes from the parent's direction of travel, here
    // straight along x towards the target.
    EXPECT_POINT_NEAR(child->GetAxis(), 1, 0, 0, 1e-5);
}

TEST_F(Trace, TheFileFormSurvivesSavingLoadingAndCopying) {
    TiXmlDocument doc;
    doc.Parse(
        "<TraceInfo Type='3' InitVelocity='5' Radius='2.5' RotationDir='1' IsDirFollowTrace='yes' BackForthTimes='4'"
        " IsRotAxisFitParent='false' Bogus='1' AngularRate='x'><SelfRotMat of1='2' of13='7'/>"
        "<RelativeMatToBP of15='-3'/><TraceInfo Type='4' HOffset='1.5'><TraceInfo Type='5'/></TraceInfo>"
        "</TraceInfo>");
    ASSERT_FALSE(doc.Error());
    CElementTrace loaded(nullptr);
    // An unknown attribute and a number that can't be read don't make loading fail; the result is
    // still 1.
    EXPECT_EQ(loaded.LoadXml(doc.RootElement()), 1);
    EXPECT_EQ(loaded.m_iType, 3);
    EXPECT_FLOAT_EQ(loaded.m_fAngularRate, 80.0f);  // unreadable: unchanged
    EXPECT_FALSE(loaded.m_bIsRotAxisFitParent);
    EXPECT_FLOAT_EQ(loaded.m_matSelfRot._11, 2.0f);
    EXPECT_FLOAT_EQ(loaded.m_matSelfRot._22, 1.0f);  // absent entry: unchanged
    // The entries are numbered from 1, row by row, so of13 is the first of the fourth row, _41,
    // and of15 is _43.
    EXPECT_FLOAT_EQ(loaded.m_matSelfRot._41, 7.0f);
    EXPECT_FLOAT_EQ(loaded.m_matRelativeToBP._43, -3.0f);
    ASSERT_NE(loaded.GetChild(), nullptr);
    // The child points back to the object it was loaded into, so a copy has to set this link anew
    // rather than take it over.
    EXPECT_EQ(loaded.GetChild()->GetParent(), &loaded);
    EXPECT_FLOAT_EQ(loaded.GetChild()->m_fHOffset, 1.5f);
    ASSERT_NE(loaded.GetChild()->GetChild(), nullptr);
    EXPECT_EQ(loaded.GetChild()->GetChild()->m_iType, 5);
    // A trajectory holds at most one child; asking for another where one exists is refused with 0.
    EXPECT_EQ(loaded.CreateChild(), 0);

    const CElementTrace copy(loaded, nullptr);
    TiXmlElement saved("TraceInfo"), savedCopy("TraceInfo");
    EXPECT_EQ(loaded.SaveXml(&saved), 1);
    copy.SaveXml(&savedCopy);
    TiXmlPrinter a, b;
    saved.Accept(&a);
    savedCopy.Accept(&b);
    // Equal texts show that the copy has the same saved values at every level of the chain, not
    // only in the outermost trajectory.
    EXPECT_EQ(a.Str(), b.Str());
    // Checking the first and last names fixes both ends of the attribute order in the saved form.
    EXPECT_EQ(std::string(saved.FirstAttribute()->Name()), "Type");
    EXPECT_EQ(std::string(saved.LastAttribute()->Name()), "IsRotAxisFitParent");

    // The second round starts from the saved element, so a value that is written but not read back
    // correctly shows as a difference between the two texts.
    CElementTrace reloaded(nullptr);
    reloaded.LoadXml(&saved);
    TiXmlElement again("TraceInfo");
    reloaded.SaveXml(&again);
    TiXmlPrinter c;
    again.Accept(&c);
    EXPECT_EQ(a.Str(), c.Str());
    EXPECT_NE(a.Str().find("<TraceInfo Type=\"4\""), std::string::npos);
}

TEST_F(Trace, CopiedElementsGetTheirOwnTrajectoryChain) {
    CEffect* first = PlayTrace("<TraceInfo Type='1'><TraceInfo Type='4'/></TraceInfo>");
    // The member id still names the prototype that PlayTrace registered, so both effects come from
    // the same one. The second doesn't need to be started: its chain is there as soon as it is
    // created.
    CEffect* second = manager->CreateEffect(id);
    const CElementTrace* a = Element(first)->GetTrace();
    const CElementTrace* b = Element(second)->GetTrace();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_NE(a->GetChild(), b->GetChild());
    // The copied child must point to the copied parent. A link taken over from the original would
    // tie the second effect to the first one's trajectory.
    EXPECT_EQ(b->GetChild()->GetParent(), b);
    EXPECT_EQ(b->GetChild()->m_iType, 4);
}

}  // namespace
