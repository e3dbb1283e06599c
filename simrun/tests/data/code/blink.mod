blink "blink.elb" "blink.itf" "blink.bin"
toggler "toggler.elb" "toggler.itf" "toggler.bin"
pair "pair.elb" "pair.itf"
