standard "standard.elb" ""
