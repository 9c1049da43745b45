-- The sample's own drawing through the engine package: every frame a blue rectangle fill and a
-- blit of a small orange texture over it, in the 2D pass of the frame.
local E = D3D_Engine
local manager = CGameManager:GetGameManager()

local texture = E.CreateTexture(16, 16, E.SetFColor(1, 0.6, 0.1, 1))
local surface = E.SURFACE()
surface.lpTex = texture

-- The game manager's frame, drawn here: fill and blit between Begin2D and End2D, then the frame
-- overlay and the GUI as the game manager's own frame draws them.
manager.Render = function(self)
    if not E.BeginDraw(true) then
        return
    end
    if SampleRender3D then SampleRender3D() end
    E.Begin2D()
    E.g_2DRendering:FillRect(16, 16, 160, 96, 0xFF2050C0, RENDER_NORMAL, 1)
    E.Blt(48, 40, 96, 48, surface, 0, 0, -1, -1)
    E.End2D()
    -- The overlay the game manager's own frame draws: effect screen textures under the GUI and
    -- the topmost ones over it.
    self:DrawFrameOverlay(false)
    if self.m_bShowGUI then
        CGuiManager:GetGuiManager():Render()
    end
    self:DrawFrameOverlay(true)
    E.EndDraw(true, Translate)
end

Log("engineview.lua: fill and blit ready")
