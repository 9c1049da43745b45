// Seeds of EffectDefinitionFuzz for the moving and linking element kinds: elements with every
// trajectory kind and nested trajectories, effect packages (single and chained), trails with
// layers, lightning chains and animation poses, written into <root>/EffectDefinitionFuzz/.
#include "FuzzSeeds.h"

#include <string>

// Builds two effect definitions as text and writes each as a seed of its own. The exit code is 2
// for a wrong command line and 1 for a failed write, after which no further seed is tried.
int main(int argc, char** argv) {
    std::string root;
    if (!fuzzseeds::CorpusRoot(argc, argv, root))
        return 2;
    const std::string dir = fuzzseeds::CorpusDir(root, "EffectDefinitionFuzz") + "/";
    // The first element nests trajectories three deep (Type 1 holds 3, which holds 4); the fourth
    // gives nothing but its Type. The target's clock advances 1.7 before Stop (17 steps of 0.1,
    // three of zero), so a PlayTime of 2 has not run out by then.
    const std::string traces = R"(<Effect><Frame><KeyFrame StartTime="0" DurationTime="-1">
<Element PlayTime="2"><TraceInfo Type="1" InitVelocity="3" MoveDistance="1" IsBackAndForth="1" BackForthTimes="2"
IsDirFollowTrace="1"><SelfRotMat of1="2" of16="1"/><RelativeMatToBP of13="1"/><TraceInfo Type="3" Radius="0.5"
IsRotAxisFitParent="1"><TraceInfo Type="4" IsDirToParentTrace="0"/></TraceInfo></TraceInfo></Element>
<Element PlayTime="2" FollowFlag="1"><TraceInfo Type="1" IsChangeDirByBone="1" Acceleration="-4" IsBackAndForth="1"/>
</Element>
<Element PlayTime="2"><TraceInfo Type="2" InitAngle="90" Acceleration="9.8" IsUseTargetPoint="1"/></Element>
<Element PlayTime="2"><TraceInfo Type="2"/></Element>
<Element PlayTime="2"><TraceInfo Type="5" IsBackAndForth="1" IsTraceDirPlane="1" IsAttachToGround="1"/></Element>
<Element PlayTime="2"><TraceInfo Type="3" IsUseTargetPoint="1" IsDirFollowBP="1" RotationDir="1"/></Element>
</KeyFrame></Frame></Effect>)";
    // Colours are tried at both ends: 4278190335 is 0xFF0000FF, too large for a signed 32-bit
    // integer, and Color0 is negative. One Layer is empty, and X is a child of another name.
    const std::string kinds = R"(<Effect><Frame><KeyFrame StartTime="0" DurationTime="1">
<Element Type="EffectPack" EffectPackID="-1" PlayTime="0.5" IsChain="1"><Alpha DurationTime="0.2"/></Element>
<Element Type="Trail" Speed="-1" ActConstruct="0"><Layer Color0="-1" EndColor1="4278190335"/><Layer/><X/></Element>
<Element Type="LightningChain" PlayTime="-1"/>
<Element Type="AnimPose" Speed="0" IsCushion="1" TimeBegin="0.2" TimeHold="0.3" TimeEnd="0.1"/>
<Element Type="AnimPose" Speed="-1" TimeHold="-1"/>
</KeyFrame></Frame></Effect>)";
    const bool ok = fuzzseeds::Write(dir + "trajectories", traces) && fuzzseeds::Write(dir + "element-kinds", kinds);
    return ok ? 0 : 1;
}
