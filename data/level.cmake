# level data
