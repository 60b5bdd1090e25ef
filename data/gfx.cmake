# gfx data
