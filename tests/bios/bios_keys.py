"""Keys as the BIOS keyboard buffer holds them: scan code and character."""
Y = 0x1559
N = 0x314E
ESC = 0x011B
A = 0x1E41
R = 0x1352
I = 0x1749
SPACE = 0x3920
UP = 0x4800
