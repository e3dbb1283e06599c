\p\\aram\ "p_aram.elb" "p_aram.itf"
top "top.elb" "top.itf"
