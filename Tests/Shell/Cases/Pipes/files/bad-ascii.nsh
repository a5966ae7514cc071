probe seven |a
