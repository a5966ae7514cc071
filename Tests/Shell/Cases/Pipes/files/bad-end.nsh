probe five |
