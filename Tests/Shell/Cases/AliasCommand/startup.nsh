fs0:
alias
alias say "echo said by alias"
alias -v tmp echo
alias say
alias tmp
say
tmp volatile
alias
alias say "echo again"
alias dir ls
alias -d dir
alias -d say
alias -d nosuch
alias say
alias a b c
alias -q
alias -d
