fs0:
probe a # a comment to the end of the line
probe b ^# kept, the caret goes
# a whole-line comment
   # an indented one
