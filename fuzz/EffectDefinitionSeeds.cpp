// Seeds of EffectDefinitionFuzz: effect definitions using every level and key (owner alpha with
// middle keys, ordered, random, looping and endless groups, key frames started by action frames,
// elements with alpha and colour keys), written into <root>/EffectDefinitionFuzz/.
#include "FuzzSeeds.h"

#include <string>

int main(int argc, char** argv) {
    std::string root;
    if (!fuzzseeds::CorpusRoot(argc, argv, root))
        return 2;
    const std::string dir = fuzzseeds::CorpusDir(root, "EffectDefinitionFuzz") + "/";
    const std::string every = R"(<Effect TotleTime="2" IsStopImmediately="false" IsRestoreOwnerAlpha="true">
<OwnerAlpha IsLoopAlpha="true"><StartAlpha DurationTime="0.3" EndAlpha="0.5"/><EndAlpha DurationTime="0"/>
<MidAlpha CapTime="0.2" DurationTime="0.4" StartAlpha="0.5" EndAlpha="0"/><MidAlpha DurationTime="0"/></OwnerAlpha>
<Frame Type="Order" LoopFlag="true" DelateTime="0.1">
<KeyFrame StartTime="0" DurationTime="0.5"><Element PlayTime="0.2" IsStopImmediately="1">
<Alpha DurationTime="0" StartAlpha="1"/><ColorChange DurationTime="0" EndColorR="255"/>
<ColorChange DurationTime="0.1" StartColorG="12"/></Element></KeyFrame>
<KeyFrame StartTime="1" DurationTime="-1" KeyFrameAnimID="1"><KeyFrameInfo StartIndex="1" EndIndex="5"/>
<Element PlayTime="-1" IsLoopAlpha="true" FollowFlag="true" BaseFollowSpeed="0"><Alpha DurationTime="0.1"/>
<BindPoint Type="1" ID="-4"/><OffsetMat of1="0" of16="0"/></Element></KeyFrame></Frame>
<Frame IsRandom="true" EmptyProbability="1" IsEndless="true"><KeyFrame StartTime="0" DurationTime="0.3" IsRandom="true">
<Element/><Element PlayTime="0.1" TargetRelative="true"/></KeyFrame><KeyFrame StartTime="0.1" DurationTime="0"/></Frame>
<Other Type="Neither"/></Effect>)";
    // One element of each kind built on the base element, with their own keys and children.
    const std::string kinds = R"(<Effect><Frame Type="And"><KeyFrame StartTime="0" DurationTime="2">
<Element Type="TerrainTexture" Texture="ring.png" Radius="0" ScaleSpeed="-1" ScaleMin="2" ScaleMax="1"
 RotationSpeed="1e30" IsOnMousePos="true" TextureInvalid="bad.png" TexRotByBindBone="1"><BindPoint Type="1"/></Element>
<Element Type="CameraShake" ShakeTime="-1" ShakeType="2" AffectObjType="2" AffectRadius="-5"/>
<Element Type="ScreenBlur" BlurType="1" TimeBegin="0" TimeHold="-1" TimeEnd="0" MaxStrenghMotion="-7"/>
<Element Type="ScreenTex" PlayTime="0.5" IsRandom="true"><TexProperty TexName="" PlayTime="0"/>
<Junk TimeFadein="-1"/></Element>
<Element Type="Fish" Interval="0" InitTime="5" ExistTimeH="0"/></KeyFrame></Frame></Effect>)";
    // Nesting just past the bound the reader refuses before parsing.
    std::string deep = "<Effect>";
    for (int i = 0; i < 300; ++i)
        deep += "<a>";
    const bool ok =
        fuzzseeds::Write(dir + "nested-past-bound", deep) && fuzzseeds::Write(dir + "every-level", every) &&
        fuzzseeds::Write(dir + "element-kinds", kinds) &&
        fuzzseeds::Write(dir + "empty-root", std::string("<Effect/>")) &&
        fuzzseeds::Write(dir + "missing-start", std::string("<E><Frame><KeyFrame DurationTime='1'/></Frame></E>"));
    return ok ? 0 : 1;
}
